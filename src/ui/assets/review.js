// Step 02 of the merge page: the review tree with the result in the centre.
// Every decision is made by the session; after each change the page fetches
// the rows changed since its last reply, puts them in place of the old ones
// and redraws. Only the rows inside the viewport are drawn, so documents
// with tens of thousands of rows stay responsive.
import { connectReview, api, action, preparing, node, $ } from './app.js';
import { page } from './page.js';
import { reasonText } from './words.js';
import { BASE, LOCAL, REMOTE } from './sides.js';
import { writtenPath, shortPath } from './names.js';
import {
  initTextReview,
  textResult,
  undoTextAction,
  syncDiffScroll,
  sizeDiffPanes,
  textUndo,
  diffOffset,
  diffPanes,
  takeActive,
  stepText,
  findText,
} from './text-review.js';

const rootID = 'root';
const lineHeight = 16;
const maxValueLines = 5; // 80 pixels of text
const rowPadding = 12;
const minRowHeight = 28;
const rowsAroundViewport = 10;
const scrollMargin = 8;
const leaveTextQuestion = 'Не применённый текст будет потерян. Перейти к дереву?';
const openOtherQuestion = 'Не применённый текст будет потерян. Открыть другой узел?';

const review = {
  rows: [],
  map: new Map(),
  // Each row's place in the tree order; within one comparison rows keep
  // their IDs and their order, so only a full reply changes it.
  position: new Map(),
  // Names the server's reply the rows came from; '' asks for every row.
  token: '',
  expanded: new Set([rootID]),
  active: '',
  detail: null,
  dirty: false,
  cursor: 0,
  selection: '',
  offset: 0,
  branches: new Set(),
  // The drawn part of the tree: rows of expanded branches with their place.
  lines: [],
  lineOf: new Map(),
  height: 0,
  widestText: 0,
  // The row (and arrow) that last had the focus in the tree; it gets the
  // focus back after the busy overlay took it away.
  focusID: '',
  focusTake: undefined,
  tabbable: '',
};

export function draftDirty() {
  return review.dirty;
}

function conflicts() {
  return (page.state && page.state.Conflicts) || [];
}

function targetOf(conflict) {
  return conflict.TargetID || rootID;
}

// The rows a conflict is about, in tree order: its related nodes that exist
// as rows, or else its target.
function targetsOf(conflict) {
  const related = [...new Set(conflict.RelatedIDs || [])].filter((id) => review.map.has(id));
  related.sort((a, b) => review.position.get(a) - review.position.get(b));
  return related.length > 0 ? related : [targetOf(conflict)];
}

function identityOf(conflict) {
  return JSON.stringify([targetOf(conflict), conflict.Path, conflict.Reason]);
}

// The current conflict: the one remembered by identity, or the one now at
// the old position when it is gone.
function currentConflict() {
  const list = conflicts();
  if (list.length === 0) {
    review.cursor = 0;
    review.selection = '';
    return null;
  }
  const found = list.findIndex((conflict) => identityOf(conflict) === review.selection);
  review.cursor = found >= 0 ? found : Math.min(review.cursor, list.length - 1);
  review.selection = identityOf(list[review.cursor]);
  return list[review.cursor];
}

function makeCurrent(index) {
  review.cursor = index;
  review.selection = identityOf(conflicts()[index]);
}

function pathCode(path) {
  const code = node('code', 'path', shortPath(writtenPath(path)));
  code.title = path;
  return code;
}

function conflictLabel(conflict) {
  const row = review.map.get(targetOf(conflict));
  return (row && row.Name) || (conflict.Path && shortPath(writtenPath(conflict.Path))) || 'Документ';
}

function ancestorsOf(id) {
  const ancestors = [];
  for (let row = review.map.get(review.map.get(id)?.Parent); row; row = review.map.get(row.Parent)) {
    ancestors.push(row.ID);
  }
  return ancestors;
}

function conflictBranches() {
  const branches = new Set();
  for (const conflict of conflicts()) {
    for (const id of targetsOf(conflict)) {
      branches.add(id);
      ancestorsOf(id).forEach((ancestor) => branches.add(ancestor));
    }
  }
  return branches;
}

// Values: one line per attribute, then the text when it is not blank.
function valueLines(value) {
  if (!value) {
    return ['—'];
  }
  const lines = Object.entries(value.Attributes || {}).map(([name, text]) => '@' + name + ' = ' + text);
  if (value.Text.trim() !== '') {
    lines.push(...value.Text.split('\n'));
  }
  return lines;
}

function sameValue(a, b) {
  if (!a || !b) {
    return !a && !b;
  }
  const attributes = (value) => JSON.stringify(Object.entries(value.Attributes || {}).sort());
  return a.Text === b.Text && attributes(a) === attributes(b);
}

function sideValues(row) {
  const values = row.Values || [null, null, null];
  return { base: values[BASE], local: values[LOCAL], result: row.Result, remote: values[REMOTE] };
}

function rowHeight(texts) {
  const lines = Math.max(texts[0].length, texts[1].length, texts[2].length);
  return Math.max(minRowHeight, Math.min(lines, maxValueLines) * lineHeight + rowPadding);
}

// What drawing a row takes from its values alone, kept as long as the row
// object lives: a reply replaces only the rows that changed, so the lines of
// the others are not worked out again.
const shapes = new WeakMap();

function shapeOf(row) {
  let shape = shapes.get(row);
  if (!shape) {
    const { local, result, remote } = sideValues(row);
    const texts = [valueLines(local), valueLines(result), valueLines(remote)];
    let widest = 0;
    for (const lines of texts) {
      for (const text of lines) {
        widest = Math.max(widest, text.length);
      }
    }
    shape = { texts, height: rowHeight(texts), widest };
    shapes.set(row, shape);
  }
  return shape;
}

// The rows of expanded branches in tree order with their depth and place.
function layoutTree() {
  review.lines = [];
  review.lineOf = new Map();
  let top = 0;
  let widest = 0;
  const visit = (id, depth, parentLine) => {
    const row = review.map.get(id);
    if (!row) {
      return;
    }
    const { texts, height, widest: rowWidest } = shapeOf(row);
    const line = { row, depth, top, height, parentLine, texts };
    review.lineOf.set(id, review.lines.length);
    review.lines.push(line);
    top += height;
    widest = Math.max(widest, rowWidest);
    if (row.HasChildren && review.expanded.has(id)) {
      const own = review.lines.length - 1;
      for (const child of row.Children || []) {
        visit(child, depth + 1, own);
      }
    }
    line.end = top;
  };
  visit(rootID, 0, -1);
  review.height = top;
  review.widestText = widest;
  // Sized at once, so that scrolling to a row of a grown tree is not cut
  // short by the old height.
  treeCanvas().style.height = top + 'px';
}

function lineAt(offset) {
  let low = 0;
  let high = review.lines.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (review.lines[middle].top <= offset) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

function ancestorLines(index) {
  const chain = [];
  for (let parent = review.lines[index]?.parentLine ?? -1; parent >= 0; parent = review.lines[parent].parentLine) {
    chain.unshift(parent);
  }
  return chain;
}

function pinnedHeight(chain) {
  return chain.reduce((sum, index) => sum + review.lines[index].height, 0);
}

// Lines stuck over the top of the viewport, as sticky positioning would
// place them: every expanded branch that holds the top line sticks below its
// own ancestors until the end of its branch pushes it out.
function pinnedLines(scrollTop) {
  const top = lineAt(scrollTop);
  const chain = ancestorLines(top);
  const line = review.lines[top];
  if (line && line.end > line.top + line.height) {
    chain.push(top);
  }
  const pinned = [];
  let stickyTop = 0;
  for (const index of chain) {
    const { top: natural, height, end } = review.lines[index];
    if (natural - scrollTop < stickyTop) {
      pinned.push({ index, y: Math.min(stickyTop, end - scrollTop - height) });
    }
    stickyTop += height;
  }
  return pinned;
}

// Icons shared with the text view.
export function arrow(direction, label, diagonal = false) {
  const button = node('button', 'take-arrow ' + direction);
  button.type = 'button';
  button.setAttribute('aria-label', label);
  button.title = label;
  button.append(arrowIcon(direction, diagonal));
  return button;
}

export function arrowIcon(direction, diagonal) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  const shapes = {
    right: diagonal ? 'M3 3 L12 12 M12 5 V12 H5' : 'M2 8 H13 M8 3 L13 8 L8 13',
    left: diagonal ? 'M13 3 L4 12 M4 5 V12 H11' : 'M14 8 H3 M8 3 L3 8 L8 13',
  };
  path.setAttribute('d', shapes[direction]);
  svg.append(path);
  return svg;
}

export function originMarkers(origin) {
  const markers = node('span', 'origin-markers');
  if (origin && origin[0]) {
    const marker = node('span', 'origin local', '▶');
    marker.title = 'Из LOCAL — слева';
    marker.setAttribute('aria-label', 'Из LOCAL — слева');
    markers.append(marker);
  }
  if (origin && origin[1]) {
    const marker = node('span', 'origin remote', '◀');
    marker.title = 'Из REMOTE — справа';
    marker.setAttribute('aria-label', 'Из REMOTE — справа');
    markers.append(marker);
  }
  return markers;
}

function valueCell(side, value, base, lines, extra) {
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

function takeArrow(row, side) {
  const label = 'Взять ' + (side === 'local' ? 'LOCAL' : 'REMOTE') + ': ' + row.Name;
  const button = arrow(side === 'local' ? 'right' : 'left', label);
  button.title = label + (side === 'local' ? ' (Ctrl+1)' : ' (Ctrl+2)');
  button.dataset.take = side;
  return button;
}

function toggleOf(row) {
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

function badgeOf(row) {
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

function rowState(row) {
  if (review.branches.has(row.ID)) {
    return 'конфликт';
  }
  if (row.Resolved) {
    return 'решено';
  }
  return row.Changed ? 'изменено' : '';
}

function rowElement(line, pinned) {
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
    const state = rowState(row);
    element.setAttribute('aria-label', state ? row.Name + ', ' + state : row.Name);
    element.tabIndex = row.ID === review.tabbable ? 0 : -1;
  }
  const name = node('div', 'cell node-cell', toggleOf(row), node('span', 'node-name', row.Name), badgeOf(row));
  name.style.paddingLeft = 8 + 14 * Math.min(depth, 12) + 'px';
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
  const resultCell = valueCell('result', result, base, resultLines, null);
  resultCell.prepend(originMarkers(row.Origin));
  element.append(
    name,
    valueCell('local', local, base, localLines, localArrow),
    resultCell,
    valueCell('remote', remote, base, remoteLines, remoteArrow),
  );
  return element;
}

function treeCanvas() {
  let canvas = $('review').querySelector('.tree-canvas');
  if (!canvas) {
    canvas = node('div', 'tree-canvas');
    $('review').append(canvas);
  }
  return canvas;
}

// Draws the rows inside the viewport (and a few around it) with the
// ancestors of the top row pinned over them.
function drawVisibleRows() {
  const viewport = $('review');
  const canvas = treeCanvas();
  const focused = document.activeElement;
  const focusedRow = canvas.contains(focused) ? focused.closest('.tree-row')?.dataset.id : null;
  const focusedTake = focusedRow ? focused.dataset.take : undefined;
  const first = Math.max(0, lineAt(viewport.scrollTop) - rowsAroundViewport);
  const last = Math.min(
    review.lines.length - 1,
    lineAt(viewport.scrollTop + viewport.clientHeight) + rowsAroundViewport,
  );
  // Tab enters the tree at the selected row, or at the first drawn one when
  // the selected row is scrolled away.
  const activeIndex = review.lineOf.get(review.active) ?? -1;
  review.tabbable = activeIndex >= first && activeIndex <= last ? review.active : review.lines[first]?.row.ID;
  const rows = [];
  for (let index = first; index <= last; index++) {
    rows.push(rowElement(review.lines[index], false));
  }
  const pinned = node('div', 'pinned-rows');
  pinned.style.top = viewport.scrollTop + 'px';
  for (const { index, y } of pinnedLines(viewport.scrollTop)) {
    const line = review.lines[index];
    const element = rowElement(line, true);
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

function sizeScrollbars() {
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
  setOffset(Math.min(review.offset, limit));
}

function setOffset(offset) {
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

function drawTree() {
  review.branches = conflictBranches();
  layoutTree();
  drawVisibleRows();
  sizeScrollbars();
}

// Rendering the controls.
export function renderComparison() {
  const state = page.state;
  if (!state || state.Phase !== 'compared') {
    return;
  }
  const list = conflicts();
  const textOpen = !$('text-view').hidden;
  $('review-counters').textContent =
    'Конфликтов: ' + list.length + ' · Изменённых узлов: ' + state.Changes + ' · Решений: ' + state.Decisions;
  $('review-counters').title = $('review-counters').textContent;
  for (const id of ['prev-conflict', 'next-conflict']) {
    $(id).disabled = list.length === 0;
  }
  for (const id of ['prev-change', 'next-change']) {
    $(id).disabled = state.Changes === 0;
  }
  $('save-result').disabled = !state.CanSave || review.dirty;
  $('status').textContent = review.dirty
    ? 'Текст изменён — примените его к узлу'
    : state.CanSave
      ? 'Результат готов к сохранению'
      : 'Переносите изменения стрелками в центр';
  $('result-hint').textContent = state.CanSave
    ? 'Все конфликты решены. Можно сохранить результат.'
    : 'Раскройте спорную ветвь, перенесите нужные узлы стрелками. «Принять результат узла» подтверждает собранную ветвь.';
  const selected = review.map.get(review.active);
  $('selected-name').textContent = selected ? selected.Name : 'Выберите узел';
  $('open-node').disabled = !selected;
  $('accept-node').disabled = !selected;
  $('reset-node').disabled = !selected || !selected.HasDecision;
  $('undo').disabled = textOpen ? textUndo.length === 0 && (review.dirty || !state.CanUndo) : !state.CanUndo;
  $('redo').disabled = review.dirty || !state.CanRedo;
  renderConflictBar();
}

function renderConflictBar() {
  const conflict = currentConflict();
  $('conflict-bar').hidden = conflict === null;
  if (!conflict) {
    return;
  }
  const targets = targetsOf(conflict);
  const part = targets.indexOf(review.active);
  let position = review.cursor + 1 + ' из ' + conflicts().length;
  if (targets.length > 1 && part >= 0) {
    position += ' · участок ' + (part + 1) + ' из ' + targets.length;
  }
  $('conflict-position').textContent = position;
  $('conflict-label').textContent = conflictLabel(conflict);
  $('conflict-reason').textContent = reasonText(conflict.Reason);
  $('conflict-reason').title = conflict.Reason;
}

function takeRows(rows) {
  review.rows = rows;
  review.map = new Map();
  review.position = new Map();
  rows.forEach((row, index) => {
    review.map.set(row.ID, row);
    review.position.set(row.ID, index);
  });
}

// The server sends a changed row only when the rows' IDs and their order
// are those of the reply the page holds.
function patchRows(rows, positions) {
  positions.forEach((at, index) => {
    review.rows[at] = rows[index];
    review.map.set(rows[index].ID, rows[index]);
  });
}

// The tree after every change of the state: the rows changed since the
// reply the page holds, or every row when the server cannot tell.
export async function loadTree() {
  const since = review.token;
  const reply = await api('navigation?since=' + encodeURIComponent(since));
  if (!reply.Full && review.token !== since) {
    // Another reply was read meanwhile: this one does not continue it.
    review.token = '';
    return loadTree();
  }
  review.token = reply.Token;
  if (reply.Full) {
    takeRows(reply.Rows || []);
  } else {
    patchRows(reply.Rows || [], reply.Positions || []);
  }
  if (review.active && !review.map.has(review.active)) {
    review.active = '';
  }
  renderComparison();
  drawTree();
  if (!review.active && conflicts().length > 0) {
    const conflict = currentConflict();
    focusRow(targetsOf(conflict)[0], { conflictJump: true, index: review.cursor, moveFocus: false });
  }
  restoreTreeFocus();
}

// Runs `work` once the comparison takes input again (the busy overlay makes
// it inert, which also takes the focus away).
function whenInteractive(work) {
  const view = $('comparison-view');
  if (!view.inert) {
    work();
    return;
  }
  const observer = new MutationObserver(() => {
    if (!view.inert) {
      observer.disconnect();
      work();
    }
  });
  observer.observe(view, { attributes: true, attributeFilter: ['inert'] });
}

function restoreTreeFocus() {
  whenInteractive(() => {
    const lost = !document.activeElement || document.activeElement === document.body;
    if (!lost || !$('text-view').hidden) {
      return;
    }
    const id = review.map.has(review.focusID) ? review.focusID : review.active;
    const element = rowNode(id);
    const take = review.focusTake && element?.querySelector(`[data-take="${review.focusTake}"]`);
    (take || element)?.focus({ preventScroll: true });
  });
}

function rowNode(id) {
  return $('review').querySelector(`.tree-row[role="treeitem"][data-id="${id}"]`);
}

function onTreeFocus(event) {
  const element = event.target.closest('.tree-row[role="treeitem"]');
  if (element) {
    review.focusID = element.dataset.id;
    review.focusTake = event.target.dataset.take;
  }
}

export function resetReview() {
  review.cursor = 0;
  review.selection = '';
  if ($('conflict-dialog').open) {
    $('conflict-dialog').close();
  }
  review.rows = [];
  review.map = new Map();
  review.position = new Map();
  review.token = '';
  review.expanded = new Set([rootID]);
  review.active = '';
  review.detail = null;
  review.dirty = false;
  review.lines = [];
  review.lineOf = new Map();
  review.height = 0;
  showTextView(false);
  $('review-counters').textContent = '';
  treeCanvas().replaceChildren();
}

function expandAncestors(id) {
  ancestorsOf(id).forEach((ancestor) => review.expanded.add(ancestor));
}

function leaveTextView() {
  if ($('text-view').hidden) {
    return true;
  }
  if (review.dirty && !window.confirm(leaveTextQuestion)) {
    return false;
  }
  review.dirty = false;
  review.detail = null;
  showTextView(false);
  return true;
}

// Selects a row, expanding what hides it, and scrolls it under its pinned
// ancestors. A conflict jump also opens the conflict's branches.
function focusRow(id, { conflictJump = false, index, moveFocus = true } = {}) {
  if (!review.map.has(id) || !leaveTextView()) {
    return;
  }
  if (conflictJump) {
    const number = index ?? review.cursor;
    const conflict = conflicts()[number];
    if (conflict) {
      const targets = targetsOf(conflict);
      if (!targets.includes(id)) {
        id = targets[0];
      }
      targets.forEach(expandAncestors);
    }
  }
  expandAncestors(id);
  review.active = id;
  if (index !== undefined) {
    makeCurrent(index);
  } else {
    makeConflictOfRowCurrent(id);
  }
  if (conflictJump || isConflictTarget(id)) {
    review.expanded.add(id);
  }
  renderComparison();
  review.branches = conflictBranches();
  layoutTree();
  scrollToRow(id);
  drawVisibleRows();
  sizeScrollbars();
  if (moveFocus) {
    focusActiveRow();
  }
}

function isConflictTarget(id) {
  return conflicts().some((conflict) => targetsOf(conflict).includes(id));
}

// From the row up to the first row some conflict is about; that conflict
// becomes current unless the current one is already about that row.
function makeConflictOfRowCurrent(id) {
  const list = conflicts();
  for (let row = review.map.get(id); row; row = review.map.get(row.Parent)) {
    const found = list.findIndex((conflict) => targetsOf(conflict).includes(row.ID));
    if (found >= 0) {
      const current = list[review.cursor];
      if (!current || !targetsOf(current).includes(row.ID)) {
        makeCurrent(found);
      }
      return;
    }
  }
}

function scrollToRow(id) {
  const index = review.lineOf.get(id);
  if (index === undefined) {
    return;
  }
  const pinned = pinnedHeight(ancestorLines(index));
  $('review').scrollTop = Math.max(0, review.lines[index].top - pinned - scrollMargin);
}

function focusActiveRow() {
  rowNode(review.active)?.focus({ preventScroll: true });
}

// Navigation buttons.
function stepChange(forward) {
  const changed = review.rows.filter((row) => row.Changed).map((row) => row.ID);
  if (changed.length === 0) {
    return;
  }
  const at = changed.indexOf(review.active);
  let next;
  if (at < 0) {
    next = forward ? 0 : changed.length - 1;
  } else {
    next = (at + (forward ? 1 : -1) + changed.length) % changed.length;
  }
  focusRow(changed[next]);
}

function conflictStops() {
  return conflicts().flatMap((conflict, index) => targetsOf(conflict).map((id) => ({ index, id })));
}

// Parts of one conflict come one after another. When the selected row is
// not a part of the current conflict, "forward" goes to its first part, so
// that a conflict that moved into the bar's position is not skipped.
function stepConflict(forward) {
  const stops = conflictStops();
  if (stops.length === 0) {
    return;
  }
  currentConflict();
  const exact = stops.findIndex((stop) => stop.index === review.cursor && stop.id === review.active);
  const first = stops.findIndex((stop) => stop.index === review.cursor);
  let next;
  if (exact >= 0) {
    next = exact + (forward ? 1 : -1);
  } else {
    next = forward ? first : first - 1;
  }
  next = (next + stops.length) % stops.length;
  focusRow(stops[next].id, { conflictJump: true, index: stops[next].index });
}

// Changing the result.
async function changeResult(message, decision) {
  await preparing(message, async () => {
    page.state = await api('resolve', decision);
    await loadTree();
  });
}

function take(id, side) {
  action(() => changeResult('Применяем изменение узла…', { ID: id, Choice: 'take-' + side, XML: '' }));
}

function acceptNode() {
  const id = review.active;
  action(() =>
    preparing('Принимаем результат узла…', async () => {
      const detail = await api('node?id=' + encodeURIComponent(id));
      page.state = await api('resolve', { ID: id, Choice: 'xml', XML: detail.ResultXML });
      await loadTree();
    }),
  );
}

function resetNode() {
  const id = review.active;
  action(() => changeResult('Отменяем решение узла…', { ID: id, Choice: 'reset', XML: '' }));
}

function showTextView(open) {
  $('text-view').hidden = !open;
  for (const id of ['column-headings', 'tree-actions', 'review', 'value-scrollbars']) {
    $(id).hidden = open;
  }
}

async function openText(id) {
  const detail = await api('node?id=' + encodeURIComponent(id));
  review.active = id;
  review.detail = detail;
  review.dirty = false;
  $('text-title').textContent = id === rootID ? 'Весь документ' : review.map.get(id)?.Name || detail.Name;
  $('text-error').hidden = true;
  showTextView(true);
  $('reset-text').disabled = !detail.Decision;
  initTextReview(detail);
  renderComparison();
}

function openNode(id) {
  if (!review.map.has(id)) {
    return;
  }
  if (review.dirty && !window.confirm(openOtherQuestion)) {
    return;
  }
  action(() => openText(id));
}

function backToTree() {
  if (leaveTextView()) {
    renderComparison();
    drawTree();
    scrollToRow(review.active);
    drawVisibleRows();
    focusActiveRow();
  }
}

export function dirtyResult(dirty) {
  review.dirty = dirty;
  renderComparison();
}

function textError(message) {
  $('text-error').textContent = message;
  $('text-error').hidden = !message;
}

// Apply and reset in the text view report their failures in the view's own
// error line, not in the banner.
function changeText(message, decision) {
  action(async () => {
    textError('');
    try {
      await preparing(message, async () => {
        page.state = await api('resolve', decision);
        review.dirty = false;
        await loadTree();
        await openText(decision.ID);
      });
    } catch (failure) {
      textError(failure.message);
    }
  });
}

function applyText() {
  changeText('Применяем текст узла…', { ID: review.detail.ID, Choice: 'xml', XML: textResult() });
}

function resetText() {
  changeText('Отменяем решение узла…', { ID: review.detail.ID, Choice: 'reset', XML: '' });
}

// Undo: text actions of the open text first, then the last decision.
function undo() {
  const textOpen = !$('text-view').hidden;
  if (textOpen && undoTextAction()) {
    renderComparison();
    return;
  }
  if (review.dirty || !page.state.CanUndo) {
    return;
  }
  stepHistory('undo', 'Отменяем последнее действие…');
}

// Redo takes back the newest undone decision; text actions are not redone.
function redo() {
  if (review.dirty || !page.state.CanRedo) {
    return;
  }
  stepHistory('redo', 'Возвращаем отменённое действие…');
}

// stepHistory: undo or redo one decision, keeping the place in the tree or
// the open text.
function stepHistory(call, message) {
  const textOpen = !$('text-view').hidden;
  const id = review.active;
  const textScroll = { ...diffOffset };
  const treeScroll = $('review').scrollTop;
  action(() =>
    preparing(message, async () => {
      page.state = await api(call, {});
      await loadTree();
      if (textOpen && review.map.has(id)) {
        await openText(id);
        syncDiffScroll(textScroll.left, textScroll.top);
        whenInteractive(() => diffPanes()[1].querySelector('textarea')?.focus({ preventScroll: true }));
      } else {
        $('review').scrollTop = treeScroll;
        drawVisibleRows();
      }
    }),
  );
}

function isUndoKey(event) {
  const z = event.code === 'KeyZ' || event.key.toLowerCase() === 'z';
  return z && (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey;
}

// Search: rows whose name, key or any value holds the text, in tree order
// from the selected row on and round; in the text view, the text's blocks.
function rowHolds(row, wanted) {
  const values = [...(row.Values || []), row.Result].filter(Boolean).flatMap(valueLines);
  return [row.Name, row.Key, ...values].some((text) => String(text).toLowerCase().includes(wanted));
}

function findNext(query, forward) {
  if (!query) {
    return;
  }
  if (!$('text-view').hidden) {
    $('text-find').classList.toggle('missing', !findText(query, forward));
    return;
  }
  const wanted = query.toLowerCase();
  const rows = review.rows;
  const from = Math.max(
    rows.findIndex((row) => row.ID === review.active),
    forward ? -1 : 0,
  );
  for (let step = 1; step <= rows.length; step++) {
    const row = rows[(((from + (forward ? step : -step)) % rows.length) + rows.length) % rows.length];
    if (rowHolds(row, wanted)) {
      $('find').classList.remove('missing');
      focusRow(row.ID, { moveFocus: false });
      return;
    }
  }
  $('find').classList.add('missing');
}

function onFindKey(event) {
  if (event.key === 'Enter') {
    event.preventDefault();
    findNext(event.target.value, !event.shiftKey);
  }
}

function isFindKey(event) {
  const f = event.code === 'KeyF' || event.key.toLowerCase() === 'f';
  return f && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey;
}

function isRedoKey(event) {
  const ctrl = (event.ctrlKey || event.metaKey) && !event.altKey;
  const z = event.code === 'KeyZ' || event.key.toLowerCase() === 'z';
  const y = event.code === 'KeyY' || event.key.toLowerCase() === 'y';
  return ctrl && ((z && event.shiftKey) || (y && !event.shiftKey));
}

function undoKeyApplies(event) {
  const target = event.target;
  if (event.isComposing || $('comparison-view').hidden || page.state?.Phase !== 'compared') {
    return false;
  }
  if (target instanceof Element) {
    if (target.closest('dialog, [contenteditable]:not([contenteditable="false"])')) {
      return false;
    }
    if (target instanceof HTMLInputElement) {
      return false;
    }
  }
  return true;
}

// The keys of the comparison, as users of merge tools know them (the
// keys help lists them): previous and next conflict with Alt+↑/↓, Ctrl+E/D
// or Ctrl+↑/↓, previous and next change with Alt+Shift+↑/↓, and taking
// the current row's (or text block's) LOCAL, REMOTE or both with
// Ctrl+1/2/3.
function comparisonKey(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  const only = (c, a, s) => ctrl === c && event.altKey === a && event.shiftKey === s;
  const key = event.key;
  const letter = event.code.startsWith('Key') ? event.code.slice(3).toLowerCase() : key.toLowerCase();
  if ((only(false, true, false) || only(true, false, false)) && (key === 'ArrowDown' || key === 'ArrowUp')) {
    return key === 'ArrowDown' ? 'next-conflict' : 'prev-conflict';
  }
  if (only(true, false, false) && (letter === 'd' || letter === 'e')) {
    return letter === 'd' ? 'next-conflict' : 'prev-conflict';
  }
  if (only(false, true, true) && (key === 'ArrowDown' || key === 'ArrowUp')) {
    return key === 'ArrowDown' ? 'next-change' : 'prev-change';
  }
  const digit = event.code.startsWith('Digit') ? event.code.slice(5) : key;
  if (only(true, false, false) && ['1', '2', '3'].includes(digit)) {
    return ['take-local', 'take-remote', 'take-both'][Number(digit) - 1];
  }
  return null;
}

function runComparisonKey(command) {
  const textOpen = !$('text-view').hidden;
  const [verb, what] = command.split('-');
  if (verb === 'next' || verb === 'prev') {
    if (textOpen) {
      stepText(verb === 'next', what === 'conflict');
    } else if (what === 'conflict') {
      stepConflict(verb === 'next');
    } else {
      stepChange(verb === 'next');
    }
    return;
  }
  if (textOpen) {
    takeActive(what);
    return;
  }
  const row = review.map.get(review.active);
  const side = what === 'local' ? 0 : what === 'remote' ? 1 : -1;
  if (row && side >= 0 && row.Take?.[side]) {
    take(row.ID, what);
  }
}

function onKeyDown(event) {
  if (isUndoKey(event) && undoKeyApplies(event)) {
    event.preventDefault();
    undo();
    return;
  }
  if (isRedoKey(event) && undoKeyApplies(event)) {
    event.preventDefault();
    redo();
    return;
  }
  if (isFindKey(event) && !$('comparison-view').hidden) {
    event.preventDefault();
    const field = $('text-view').hidden ? $('find') : $('text-find');
    field.focus();
    field.select();
    return;
  }
  const command = comparisonKey(event);
  if (command && undoKeyApplies(event) && !page.busy) {
    event.preventDefault();
    runComparisonKey(command);
  }
}

// Keyboard inside the tree.
function onTreeKey(event) {
  const rowElement = event.target.closest?.('.tree-row');
  // Keys with Ctrl or Alt are the comparison's own (onKeyDown).
  if (!rowElement || event.target !== rowElement || event.ctrlKey || event.altKey || event.metaKey) {
    return;
  }
  const index = review.lineOf.get(rowElement.dataset.id);
  const line = review.lines[index];
  const moves = {
    ArrowDown: () => review.lines[Math.min(index + 1, review.lines.length - 1)].row.ID,
    ArrowUp: () => review.lines[Math.max(index - 1, 0)].row.ID,
    Home: () => review.lines[0].row.ID,
    End: () => review.lines[review.lines.length - 1].row.ID,
    PageDown: () => review.lines[lineAt(line.top + $('review').clientHeight)].row.ID,
    PageUp: () => review.lines[lineAt(Math.max(0, line.top - $('review').clientHeight))].row.ID,
  };
  if (moves[event.key]) {
    event.preventDefault();
    selectRow(moves[event.key]());
  } else if (event.key === 'ArrowRight') {
    event.preventDefault();
    if (line.row.HasChildren && !review.expanded.has(line.row.ID)) {
      toggleRow(line.row.ID);
    } else if (line.row.HasChildren) {
      selectRow(review.lines[index + 1].row.ID);
    }
  } else if (event.key === 'ArrowLeft') {
    event.preventDefault();
    if (line.row.HasChildren && review.expanded.has(line.row.ID)) {
      toggleRow(line.row.ID);
    } else if (line.parentLine >= 0) {
      selectRow(review.lines[line.parentLine].row.ID);
    }
  } else if (event.key === 'Enter') {
    event.preventDefault();
    openNode(line.row.ID);
  }
}

// Selecting by keyboard or click: the row stays where it is on screen when
// it is visible, otherwise it is scrolled in.
function selectRow(id) {
  review.active = id;
  makeConflictOfRowCurrent(id);
  renderComparison();
  const viewport = $('review');
  const line = review.lines[review.lineOf.get(id)];
  const pinned = pinnedHeight(ancestorLines(review.lineOf.get(id)));
  if (line.top < viewport.scrollTop + pinned || line.top + line.height > viewport.scrollTop + viewport.clientHeight) {
    scrollToRow(id);
  }
  drawVisibleRows();
  focusActiveRow();
}

function toggleRow(id) {
  if (review.expanded.has(id)) {
    review.expanded.delete(id);
  } else {
    review.expanded.add(id);
  }
  layoutTree();
  drawVisibleRows();
  sizeScrollbars();
  focusActiveRow();
}

function onTreeClick(event) {
  const takeButton = event.target.closest('[data-take]');
  const rowElement = event.target.closest('.tree-row');
  if (!rowElement) {
    return;
  }
  const id = rowElement.dataset.id;
  if (takeButton) {
    take(id, takeButton.dataset.take);
    return;
  }
  if (event.target.closest('[data-toggle]')) {
    review.active = review.active || id;
    toggleRow(id);
    return;
  }
  if (rowElement.classList.contains('pinned')) {
    focusRow(id);
    return;
  }
  // The first click redraws the rows, so the second one lands on a new
  // element and no double-click event follows: the click count tells.
  if (event.detail === 2 && id === review.active) {
    openNode(id);
    return;
  }
  selectRow(id);
}

// Pressing a row's button focuses it, which may scroll the tree; rows
// redrawn for that scroll before the release would take the button from
// under the pointer, and no click would follow. So a scroll redraws the
// rows once no press is held.
let drawPending = false;
let pressing = false;
function onTreeScroll() {
  if (drawPending) {
    return;
  }
  drawPending = true;
  requestAnimationFrame(drawAfterScroll);
}

function drawAfterScroll() {
  if (pressing || !drawPending) {
    return;
  }
  drawPending = false;
  drawVisibleRows();
}

function onTreePress() {
  pressing = true;
}

function onPressEnd() {
  pressing = false;
  // After the click that follows the release.
  requestAnimationFrame(drawAfterScroll);
}

function onTreeWheel(event) {
  if (event.deltaX !== 0 || event.shiftKey) {
    const bar = document.querySelector('.value-scrollbar');
    bar.scrollLeft += event.deltaX || event.deltaY;
    event.preventDefault();
  }
}

// The conflict list.
function openConflictList() {
  const list = conflicts();
  currentConflict();
  $('conflict-dialog-title').textContent = 'Конфликты: ' + list.length;
  const entries = list.map((conflict, index) => {
    const button = node(
      'button',
      'conflict-entry',
      node('strong', null, index + 1 + '. ' + conflictLabel(conflict)),
      pathCode(conflict.Path),
      node('span', 'reason', reasonText(conflict.Reason)),
    );
    button.type = 'button';
    if (index === review.cursor) {
      button.setAttribute('aria-current', 'true');
    }
    button.addEventListener('click', () => {
      $('conflict-dialog').close();
      focusRow(targetsOf(conflict)[0], { conflictJump: true, index });
    });
    return node('li', null, button);
  });
  $('conflict-list').replaceChildren(...entries);
  $('conflict-dialog').showModal();
  $('conflict-list').querySelector('[aria-current]')?.scrollIntoView({ block: 'nearest' });
  $('conflict-list').querySelector('[aria-current]')?.focus();
}

function onResize() {
  if (page.state?.Phase !== 'compared') {
    return;
  }
  if ($('text-view').hidden) {
    drawVisibleRows();
    sizeScrollbars();
  } else {
    sizeDiffPanes();
  }
}

function start() {
  connectReview({ resetReview, loadTree, draftDirty, openDocument: () => openText(rootID) });
  $('review').addEventListener('click', onTreeClick);
  $('review').addEventListener('keydown', onTreeKey);
  $('review').addEventListener('focusin', onTreeFocus);
  $('review').addEventListener('scroll', onTreeScroll);
  $('review').addEventListener('pointerdown', onTreePress);
  document.addEventListener('pointerup', onPressEnd);
  document.addEventListener('pointercancel', onPressEnd);
  $('review').addEventListener('wheel', onTreeWheel, { passive: false });
  for (const bar of document.querySelectorAll('.value-scrollbar')) {
    bar.addEventListener('scroll', () => setOffset(bar.scrollLeft));
  }
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  $('find').addEventListener('keydown', onFindKey);
  $('text-find').addEventListener('keydown', onFindKey);
  $('next-change').addEventListener('click', () => stepChange(true));
  $('prev-change').addEventListener('click', () => stepChange(false));
  $('next-conflict').addEventListener('click', () => stepConflict(true));
  $('prev-conflict').addEventListener('click', () => stepConflict(false));
  $('conflict-current').addEventListener('click', () => {
    const conflict = currentConflict();
    if (conflict) {
      const targets = targetsOf(conflict);
      focusRow(targets.includes(review.active) ? review.active : targets[0], {
        conflictJump: true,
        index: review.cursor,
      });
    }
  });
  $('conflict-list-open').addEventListener('click', openConflictList);
  $('conflict-list-close').addEventListener('click', () => $('conflict-dialog').close());
  $('open-node').addEventListener('click', () => openNode(review.active));
  $('accept-node').addEventListener('click', acceptNode);
  $('reset-node').addEventListener('click', resetNode);
  $('open-document').addEventListener('click', () => openNode(rootID));
  $('back-to-tree').addEventListener('click', backToTree);
  $('apply-text').addEventListener('click', applyText);
  $('reset-text').addEventListener('click', resetText);
  document.addEventListener('keydown', onKeyDown);
  window.addEventListener('resize', onResize);
}

start();
