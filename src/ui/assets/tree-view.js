// Drawing the review tree with virtual scrolling: only the rows inside the
// viewport (and a few around it) are in the page, with the ancestors of the
// top row pinned over them, so documents with tens of thousands of rows stay
// responsive. `review` is the comparison's state, owned by review.js; these
// functions read it and keep in it what drawing decides: the lines, the row
// Tab enters the tree at and the values' horizontal offset.
import { $, node } from './dom.js';
import { arrow, originMarkers } from './icons.js';
import { layoutTree, lineAt, ancestorLines, pinnedHeight, pinnedLines, sameValue, sideValues } from './tree-layout.js';

const rowsAroundViewport = 10;
const scrollMargin = 8;

export function treeCanvas() {
  let canvas = $('review').querySelector('.tree-canvas');
  if (!canvas) {
    canvas = node('div', 'tree-canvas');
    $('review').append(canvas);
  }
  return canvas;
}

export function rowNode(id) {
  return $('review').querySelector(`.tree-row[role="treeitem"][data-id="${id}"]`);
}

// layOutRows: the lines of the expanded branches, and the canvas sized at
// once, so that scrolling to a row of a grown tree is not cut short by the
// old height.
export function layOutRows(review) {
  const { lines, lineOf, height, widest } = layoutTree(review.map, review.expanded);
  Object.assign(review, { lines, lineOf, height, widestText: widest });
  treeCanvas().style.height = height + 'px';
}

function valueCell(review, side, value, base, lines, extra) {
  const cell = node('div', 'cell value ' + side);
  if (!value) {
    cell.classList.add('absent');
  } else if (!sameValue(value, base)) {
    cell.classList.add('different');
  }
  const text = node('div', 'value-text', lines.join('\n'));
  text.style.transform = `translateX(${-review.offset}px)`;
  cell.append(text);
  if (extra) {
    cell.append(extra);
  }
  return cell;
}

const SEVERAL_ELEMENTS =
  'Несколько одноимённых элементов, сопоставленных по содержимому: решение принимается для родительского узла';

function takeArrow(row, side) {
  const label = 'Взять ' + (side === 'local' ? 'LOCAL' : 'REMOTE') + ': ' + row.Name;
  const button = arrow(side === 'local' ? 'right' : 'left', label);
  button.title = label + (side === 'local' ? ' (Ctrl+1)' : ' (Ctrl+2)');
  button.dataset.take = side;
  return button;
}

function toggleOf(review, row) {
  const toggle = node('span', 'toggle');
  toggle.setAttribute('aria-hidden', 'true');
  if (!row.HasChildren) {
    toggle.textContent = '·';
    toggle.classList.add('inactive');
    return toggle;
  }
  const open = review.expanded.has(row.ID);
  toggle.textContent = open ? '▾' : '▸';
  toggle.title = open ? 'Свернуть ветвь' : 'Раскрыть ветвь';
  toggle.dataset.toggle = 'true';
  return toggle;
}

function badgeOf(review, row) {
  if (review.branches.has(row.ID)) {
    return node('span', 'mark conflict', '!');
  }
  if (row.Resolved) {
    return node('span', 'mark resolved', '✓');
  }
  if (row.Changed) {
    return node('span', 'mark changed', '●');
  }
  return null;
}

function rowState(review, row) {
  if (review.branches.has(row.ID)) {
    return 'конфликт';
  }
  if (row.Resolved) {
    return 'решено';
  }
  return row.Changed ? 'изменено' : '';
}

function rowElement(review, line, pinned) {
  const { row, depth } = line;
  const element = node('div', 'tree-row');
  element.dataset.id = row.ID;
  element.style.height = line.height + 'px';
  element.classList.toggle('conflict', review.branches.has(row.ID));
  element.classList.toggle('resolved', row.Resolved);
  element.classList.toggle('current', row.ID === review.active);
  if (pinned) {
    element.classList.add('pinned');
    element.setAttribute('aria-hidden', 'true');
  } else {
    element.style.top = line.top + 'px';
    element.setAttribute('role', 'treeitem');
    element.setAttribute('aria-level', String(depth + 1));
    element.setAttribute('aria-selected', String(row.ID === review.active));
    if (row.HasChildren) {
      element.setAttribute('aria-expanded', String(review.expanded.has(row.ID)));
    }
    const state = rowState(review, row);
    element.setAttribute('aria-label', state ? row.Name + ', ' + state : row.Name);
    element.tabIndex = row.ID === review.tabbable ? 0 : -1;
  }
  const name = node(
    'div',
    'cell node-cell',
    toggleOf(review, row),
    node('span', 'node-name', row.Name),
    badgeOf(review, row),
  );
  name.style.paddingLeft = 8 + 14 * Math.min(depth, 12) + 'px';
  if (row.Several) {
    // The row stands for several siblings matched by content; the session
    // takes no decision on it, so it offers no arrows and says why.
    name.title = SEVERAL_ELEMENTS;
  }
  const { base, local, result, remote } = sideValues(row);
  const take = row.Take || [false, false];
  const takeable = !pinned && row.ID === review.active;
  const localArrow = take[0] ? takeArrow(row, 'local') : null;
  const remoteArrow = take[1] ? takeArrow(row, 'remote') : null;
  for (const button of [localArrow, remoteArrow]) {
    if (button) {
      button.tabIndex = takeable ? 0 : -1;
    }
  }
  const [localLines, resultLines, remoteLines] = line.texts;
  const resultCell = valueCell(review, 'result', result, base, resultLines, null);
  resultCell.prepend(originMarkers(row.Origin));
  element.append(
    name,
    valueCell(review, 'local', local, base, localLines, localArrow),
    resultCell,
    valueCell(review, 'remote', remote, base, remoteLines, remoteArrow),
  );
  return element;
}

// drawVisibleRows: the rows inside the viewport (and a few around it) with
// the ancestors of the top row pinned over them; the focus stays on the row
// (or arrow) that had it.
export function drawVisibleRows(review) {
  const viewport = $('review');
  const canvas = treeCanvas();
  const focused = document.activeElement;
  const focusedRow = canvas.contains(focused) ? focused.closest('.tree-row')?.dataset.id : null;
  const focusedTake = focusedRow ? focused.dataset.take : undefined;
  const first = Math.max(0, lineAt(review.lines, viewport.scrollTop) - rowsAroundViewport);
  const last = Math.min(
    review.lines.length - 1,
    lineAt(review.lines, viewport.scrollTop + viewport.clientHeight) + rowsAroundViewport,
  );
  // Tab enters the tree at the selected row, or at the first drawn one when
  // the selected row is scrolled away.
  const activeIndex = review.lineOf.get(review.active) ?? -1;
  review.tabbable = activeIndex >= first && activeIndex <= last ? review.active : review.lines[first]?.row.ID;
  const rows = [];
  for (let index = first; index <= last; index++) {
    rows.push(rowElement(review, review.lines[index], false));
  }
  const pinned = node('div', 'pinned-rows');
  pinned.style.top = viewport.scrollTop + 'px';
  for (const { index, y } of pinnedLines(review.lines, viewport.scrollTop)) {
    const line = review.lines[index];
    const element = rowElement(review, line, true);
    element.style.top = y + 'px';
    element.style.zIndex = String(Math.max(1, 100 - line.depth));
    pinned.append(element);
  }
  canvas.replaceChildren(...rows, pinned);
  if (focusedRow) {
    const element = canvas.querySelector(`.tree-row[role="treeitem"][data-id="${focusedRow}"]`);
    const target = focusedTake ? element?.querySelector(`[data-take="${focusedTake}"]`) : element;
    (target || element)?.focus({ preventScroll: true });
  }
}

// sizeScrollbars: the values' scroll bars as wide as the widest value.
export function sizeScrollbars(review) {
  const probe = node('span', 'value-text probe', 'MMMMMMMMMM');
  treeCanvas().append(probe);
  const charWidth = probe.getBoundingClientRect().width / 10 || 7;
  probe.remove();
  const width = Math.ceil(review.widestText * charWidth) + 35;
  for (const bar of document.querySelectorAll('.value-scrollbar')) {
    bar.firstElementChild.style.width = width + 'px';
  }
  const bar = document.querySelector('.value-scrollbar');
  const limit = Math.max(0, width - (bar ? bar.clientWidth : 0));
  setOffset(review, Math.min(review.offset, limit));
}

// setOffset: the values of every drawn row scrolled sideways together.
export function setOffset(review, offset) {
  review.offset = offset;
  for (const bar of document.querySelectorAll('.value-scrollbar')) {
    if (bar.scrollLeft !== offset) {
      bar.scrollLeft = offset;
    }
  }
  for (const text of $('review').querySelectorAll('.value-text')) {
    text.style.transform = `translateX(${-offset}px)`;
  }
}

// scrollToRow: the row just under its pinned ancestors.
export function scrollToRow(review, id) {
  const index = review.lineOf.get(id);
  if (index === undefined) {
    return;
  }
  const pinned = pinnedHeight(review.lines, ancestorLines(review.lines, index));
  $('review').scrollTop = Math.max(0, review.lines[index].top - pinned - scrollMargin);
}

// showRow: a row stays where it is on screen when it is visible below its
// pinned ancestors, otherwise it is scrolled in.
export function showRow(review, id) {
  const viewport = $('review');
  const index = review.lineOf.get(id);
  const line = review.lines[index];
  const pinned = pinnedHeight(review.lines, ancestorLines(review.lines, index));
  if (line.top < viewport.scrollTop + pinned || line.top + line.height > viewport.scrollTop + viewport.clientHeight) {
    scrollToRow(review, id);
  }
}

export function focusActiveRow(review) {
  rowNode(review.active)?.focus({ preventScroll: true });
}
