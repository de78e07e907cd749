// The text view of one node: LOCAL, the editable result and REMOTE, aligned
// line by line against the base text. Blocks are copied into the result with
// arrows, the result is edited freely, and text actions are undone here
// before the tree's decisions are.
import * as LineDiff from './line-diff.js';
import { $, node } from './dom.js';
import { dirtyResult, draftDirty, arrow, arrowIcon, originMarkers } from './review.js';

const LOCAL = 1;
const RESULT = 2;
const REMOTE = 3;
const lineHeight = 18;
const extraWidth = 70;
const undoLimit = 100;
const activeMargin = 24;
const paneSides = [LOCAL, RESULT, REMOTE];
const paneNames = { [LOCAL]: 'LOCAL', [RESULT]: 'Результат', [REMOTE]: 'REMOTE' };
const verbs = { replace: 'Заменить', before: 'Вставить выше', after: 'Вставить ниже' };

const text = {
  chunks: [],
  active: -1,
  base: '',
  local: '',
  remote: '',
  conflictLines: [[], [], []],
  mode: 'replace',
  // Set while the panes are scrolled by the script, so that the scroll
  // events this causes are not taken for the user's.
  syncing: false,
};

export const textUndo = [];
export const diffOffset = { left: 0, top: 0 };

export function diffPanes() {
  return [$('pane-local'), $('pane-result'), $('pane-remote')];
}

function paneOf(side) {
  return diffPanes()[paneSides.indexOf(side)];
}

export function textResult() {
  return LineDiff.result(text.chunks);
}

export function initTextReview(detail) {
  textUndo.length = 0;
  const lines = detail.ConflictLines || [];
  text.conflictLines = [0, 1, 2].map((side) => lines[side] || []);
  [text.base, text.local, text.remote] = detail.XML;
  text.chunks = LineDiff.align(text.base, text.local, detail.ResultXML, text.remote);
  text.active = -1;
  text.mode = 'replace';
  renderPanes();
  syncDiffScroll(0, 0);
}

// A chunk overlapping the server's conflict lines on base, local or remote.
function markStructuralConflict(chunk) {
  chunk.structuralConflict =
    chunk.changed &&
    [0, LOCAL, REMOTE].some((side, index) => {
      const start = chunk.starts[side];
      const end = start + Math.max(chunk.values[side].length, 1);
      return text.conflictLines[index].some(([from, to]) => from < end && to > start);
    });
}

function sameLines(a, b) {
  return a.length === b.length && a.every((line, index) => line === b[index]);
}

function blockHeight(chunk) {
  const lines = Math.max(chunk.values[LOCAL].length, chunk.values[RESULT].length, chunk.values[REMOTE].length, 1);
  return lines * lineHeight;
}

function lineRange(chunk, side) {
  const count = chunk.values[side].length;
  const first = chunk.starts[side] + 1;
  return { count, first, last: first + count - 1 };
}

function description(chunk, index, side) {
  const { count, first, last } = lineRange(chunk, side);
  const place = count > 0 ? 'строки ' + first + '–' + last : 'удаление блока';
  return paneNames[side] + ', блок ' + (index + 1) + ', ' + place;
}

function lineNumbers(chunk, side) {
  const { count, first } = lineRange(chunk, side);
  return Array.from({ length: count }, (_, row) => String(first + row)).join('\n');
}

function blockClass(chunk, index, side) {
  const classes = ['diff-block'];
  if (chunk.conflict || chunk.structuralConflict) {
    classes.push('conflict');
  } else if (chunk.changed) {
    classes.push('changed');
  }
  if (chunk.structuralConflict) {
    classes.push('structural');
  }
  if (index === text.active) {
    classes.push('active');
  }
  if (chunk.values[side].length === 0) {
    classes.push('gap');
  }
  return classes.join(' ');
}

function buildBlock(chunk, index, side) {
  const block = node('div', null);
  block.dataset.chunk = String(index);
  const gutter = node('div', 'gutter', node('span', 'line-numbers'));
  const area = node('textarea', 'block-text');
  area.value = chunk.values[side].join('\n');
  area.spellcheck = false;
  area.wrap = 'off';
  area.readOnly = side !== RESULT;
  block.append(gutter, area);
  if (side === RESULT) {
    gutter.append(node('span', 'origin-column'));
  } else {
    const button = arrow(side === LOCAL ? 'right' : 'left', '');
    button.dataset.side = String(side);
    button.addEventListener('mousedown', (event) => event.preventDefault());
    (side === LOCAL ? block : gutter).append(button);
  }
  return block;
}

// Brings one block up to date with its chunk: style, height, line numbers,
// label, origin markers and arrow. The text area's text is left alone, so
// that the one being typed in keeps its caret.
function refreshBlock(block, side) {
  const index = Number(block.dataset.chunk);
  const chunk = text.chunks[index];
  block.className = blockClass(chunk, index, side);
  block.style.height = blockHeight(chunk) + 'px';
  refreshLineNumbers(block, side);
  if (side === RESULT) {
    const origin = LineDiff.origin(chunk);
    const column = block.querySelector('.origin-column');
    column.replaceChildren(...Array.from({ length: chunk.values[side].length }, () => originMarkers(origin)));
  } else {
    refreshArrow(block.querySelector('.take-arrow'), chunk, index, side);
  }
}

function refreshLineNumbers(block, side) {
  const chunk = text.chunks[Number(block.dataset.chunk)];
  block.querySelector('.line-numbers').textContent = lineNumbers(chunk, side);
  const { count, first, last } = lineRange(chunk, side);
  const area = block.querySelector('textarea');
  area.setAttribute('aria-label', paneNames[side] + ' · строки ' + (count > 0 ? first + '–' + last : first + '–' + first));
}

function refreshArrow(button, chunk, index, side) {
  const lines = chunk.values[side];
  const relevant = chunk.changed || !sameLines(lines, chunk.values[RESULT]);
  const hidden =
    !relevant ||
    (text.mode === 'replace' && sameLines(lines, chunk.values[RESULT])) ||
    (text.mode !== 'replace' && lines.length === 0);
  button.hidden = hidden;
  const label = verbs[text.mode] + ': ' + description(chunk, index, side);
  button.setAttribute('aria-label', label);
  button.title = label;
  button.replaceChildren(arrowIcon(side === LOCAL ? 'right' : 'left', text.mode !== 'replace'));
}

function renderPanes() {
  text.chunks.forEach(markStructuralConflict);
  for (const side of paneSides) {
    const pane = paneOf(side);
    const blocks = text.chunks.map((chunk, index) => buildBlock(chunk, index, side));
    pane.replaceChildren(node('div', 'diff-content', ...blocks));
  }
  refreshAll();
}

function refreshAll() {
  for (const side of paneSides) {
    for (const block of paneOf(side).querySelectorAll('[data-chunk]')) {
      refreshBlock(block, side);
    }
  }
  renderCounters();
  sizeDiffPanes();
}

// Only the blocks of the given chunks, for changes that stay inside them.
function refreshChunks(indexes, resultFrom = Infinity) {
  for (const side of paneSides) {
    for (const index of indexes) {
      refreshBlock(blockOf(side, index), side);
    }
  }
  // Result line numbers below a block that grew or shrank.
  const blocks = paneOf(RESULT).firstElementChild.children;
  for (let index = resultFrom; index < blocks.length; index++) {
    refreshLineNumbers(blocks[index], RESULT);
  }
  renderCounters();
}

function renderCounters() {
  const changed = text.chunks.filter((chunk) => chunk.changed).length;
  const conflicting = text.chunks.filter((chunk) => chunk.conflict || chunk.structuralConflict).length;
  $('text-counters').textContent = 'Изменений: ' + changed + ' · Конфликтных блоков: ' + conflicting;
  $('text-prev-change').disabled = changed === 0;
  $('text-next-change').disabled = changed === 0;
  $('text-prev-conflict').disabled = conflicting === 0;
  $('text-next-conflict').disabled = conflicting === 0;
}

let charWidth = 0;

function measureCharWidth() {
  if (!charWidth) {
    const probe = node('span', 'diff-block probe', 'MMMMMMMMMM');
    $('pane-result').append(probe);
    charWidth = probe.getBoundingClientRect().width / 10 || 7.2;
    probe.remove();
  }
  return charWidth;
}

// Every block as wide as the widest line of all panes, or the pane.
export function sizeDiffPanes() {
  if ($('text-view').hidden) {
    return;
  }
  let widest = 0;
  for (const chunk of text.chunks) {
    for (const side of paneSides) {
      for (const line of chunk.values[side]) {
        widest = Math.max(widest, line.length);
      }
    }
  }
  for (const pane of diffPanes()) {
    const width = Math.max(Math.ceil(widest * measureCharWidth()) + extraWidth, pane.clientWidth);
    pane.firstElementChild?.style.setProperty('width', width + 'px');
  }
}

// The three panes scroll together, within the smallest range among them.
export function syncDiffScroll(left, top) {
  const panes = diffPanes();
  const maxLeft = Math.min(...panes.map((pane) => pane.scrollWidth - pane.clientWidth));
  const maxTop = Math.min(...panes.map((pane) => pane.scrollHeight - pane.clientHeight));
  diffOffset.left = Math.max(0, Math.min(left, maxLeft));
  diffOffset.top = Math.max(0, Math.min(top, maxTop));
  text.syncing = true;
  for (const pane of panes) {
    pane.scrollLeft = diffOffset.left;
    pane.scrollTop = diffOffset.top;
  }
  requestAnimationFrame(() => (text.syncing = false));
}

function onPaneScroll(event) {
  const pane = event.currentTarget;
  if (pane.scrollLeft === diffOffset.left && pane.scrollTop === diffOffset.top) {
    return;
  }
  if (!text.syncing || document.activeElement?.closest('.diff-pane') === pane) {
    syncDiffScroll(pane.scrollLeft, pane.scrollTop);
  }
}

function snapshot(selection) {
  return {
    chunks: structuredClone(text.chunks),
    active: text.active,
    scroll: { ...diffOffset },
    dirty: draftDirty(),
    selection,
  };
}

function recordAction(selection) {
  textUndo.push(snapshot(selection));
  if (textUndo.length > undoLimit) {
    textUndo.shift();
  }
}

// Undoes the newest text action; tells whether there was one.
export function undoTextAction() {
  const action = textUndo.pop();
  if (!action) {
    return false;
  }
  text.chunks = action.chunks;
  text.active = action.active;
  renderPanes();
  syncDiffScroll(action.scroll.left, action.scroll.top);
  $('text-error').hidden = true;
  dirtyResult(action.dirty);
  const chunk = action.selection ? action.selection.chunk : text.active;
  const area = paneOf(RESULT).querySelector(`[data-chunk="${chunk}"] textarea`);
  if (area) {
    area.focus({ preventScroll: true });
    if (action.selection) {
      area.setSelectionRange(action.selection.start, action.selection.end);
    }
  }
  return true;
}

function blockOf(side, index) {
  return paneOf(side).firstElementChild?.children[index] ?? null;
}

// Where a line of a side is on screen, relative to the pane's top.
function lineScreenTop(side, line) {
  const place = LineDiff.locateLine(text.chunks, side, line);
  const block = blockOf(side, place.chunk);
  return block ? block.offsetTop + place.row * lineHeight - diffOffset.top : 0;
}

function takeBlock(index, side) {
  const chunk = text.chunks[index];
  const next = LineDiff.transfer(text.chunks, index, side, text.mode);
  if (next === textResult()) {
    return;
  }
  recordAction(null);
  const sourceLine = chunk.values[side].length > 0 ? chunk.starts[side] : chunk.starts[side] - 1;
  const screenTop = lineScreenTop(side, sourceLine);
  text.chunks = LineDiff.align(text.base, text.local, next, text.remote);
  const place = LineDiff.locateLine(text.chunks, side, sourceLine);
  text.active = place.chunk;
  renderPanes();
  dirtyResult(true);
  const block = blockOf(side, text.active);
  syncDiffScroll(diffOffset.left, block.offsetTop + place.row * lineHeight - screenTop);
  const button = block.querySelector('.take-arrow');
  (button && !button.hidden ? button : block.querySelector('textarea')).focus({ preventScroll: true });
}

// Typing in a result block changes that chunk only; the next transfer
// aligns the texts again.
let pendingSelection = null;

function onBeforeInput(event) {
  const area = event.target;
  if (!area.matches('.diff-pane.result textarea')) {
    return;
  }
  pendingSelection = {
    chunk: Number(area.closest('[data-chunk]').dataset.chunk),
    start: area.selectionStart,
    end: area.selectionEnd,
  };
}

function onInput(event) {
  const area = event.target;
  if (!area.matches('.diff-pane.result textarea')) {
    return;
  }
  const index = Number(area.closest('[data-chunk]').dataset.chunk);
  recordAction(pendingSelection);
  pendingSelection = null;
  const chunk = text.chunks[index];
  const lineCount = chunk.values[RESULT].length;
  chunk.values[RESULT] = LineDiff.lines(area.value);
  chunk.changed = true;
  chunk.conflict =
    chunk.conflict &&
    !sameLines(chunk.values[RESULT], chunk.values[LOCAL]) &&
    !sameLines(chunk.values[RESULT], chunk.values[REMOTE]);
  markStructuralConflict(chunk);
  const previous = text.active;
  text.active = index;
  let start = 0;
  for (const each of text.chunks) {
    each.starts[RESULT] = start;
    start += each.values[RESULT].length;
  }
  const grown = chunk.values[RESULT].length !== lineCount;
  refreshChunks(previous >= 0 ? [previous, index] : [index], grown ? index + 1 : Infinity);
  sizeDiffPanes();
  dirtyResult(true);
}

// Modifier keys choose how an arrow takes its block.
function setMode(mode) {
  if (mode === text.mode) {
    return;
  }
  text.mode = mode;
  if (!$('text-view').hidden) {
    for (const side of [LOCAL, REMOTE]) {
      for (const block of paneOf(side).querySelectorAll('[data-chunk]')) {
        const index = Number(block.dataset.chunk);
        refreshArrow(block.querySelector('.take-arrow'), text.chunks[index], index, side);
      }
    }
    if (previewed) {
      showPreview(previewed);
    }
  }
}

function modeOf(event) {
  if (event.shiftKey) {
    return 'before';
  }
  return event.ctrlKey ? 'after' : 'replace';
}

let previewed = null;

function clearPreview() {
  for (const element of document.querySelectorAll('.preview-source, .preview-target, .preview-before, .preview-after')) {
    element.classList.remove('preview-source', 'preview-target', 'preview-before', 'preview-after');
  }
}

function showPreview(button) {
  clearPreview();
  previewed = button;
  if (button.hidden) {
    return;
  }
  const block = button.closest('[data-chunk]');
  const target = blockOf(RESULT, Number(block.dataset.chunk));
  block.classList.add('preview-source');
  target?.classList.add(text.mode === 'replace' ? 'preview-target' : 'preview-' + text.mode);
}

function hidePreview() {
  previewed = null;
  clearPreview();
}

function onArrow(event, handler) {
  const button = event.target.closest?.('.diff-pane .take-arrow');
  if (button) {
    handler(button);
  }
}

function onPanesClick(event) {
  const button = event.target.closest('.take-arrow');
  if (!button) {
    return;
  }
  setMode(modeOf(event));
  takeBlock(Number(button.closest('[data-chunk]').dataset.chunk), Number(button.dataset.side));
}

// Enter and Space on an arrow take its block with the modifiers held, which
// the browser's own activation would drop for Ctrl.
function onPanesKey(event) {
  const button = event.target.closest?.('.take-arrow');
  if (!button || (event.key !== 'Enter' && event.key !== ' ')) {
    return;
  }
  event.preventDefault();
  setMode(modeOf(event));
  takeBlock(Number(button.closest('[data-chunk]').dataset.chunk), Number(button.dataset.side));
}

// Text navigation: the next or previous changed (or conflicting) chunk.
function step(forward, conflicts) {
  const wanted = text.chunks
    .map((chunk, index) => ({ chunk, index }))
    .filter(({ chunk }) => (conflicts ? chunk.conflict || chunk.structuralConflict : chunk.changed))
    .map(({ index }) => index);
  if (wanted.length === 0) {
    return;
  }
  const next = forward
    ? (wanted.find((index) => index > text.active) ?? wanted[0])
    : (wanted.findLast((index) => index < text.active) ?? wanted[wanted.length - 1]);
  const previous = text.active;
  text.active = next;
  refreshChunks(previous >= 0 ? [previous, next] : [next]);
  syncDiffScroll(diffOffset.left, blockOf(RESULT, next).offsetTop - activeMargin);
}

function start() {
  const panes = $('text-view').querySelector('.diff-panes');
  for (const pane of diffPanes()) {
    pane.addEventListener('scroll', onPaneScroll);
  }
  panes.addEventListener('click', onPanesClick);
  panes.addEventListener('keydown', onPanesKey);
  panes.addEventListener('beforeinput', onBeforeInput);
  panes.addEventListener('input', onInput);
  panes.addEventListener('pointermove', (event) => setMode(modeOf(event)));
  panes.addEventListener('pointerover', (event) => onArrow(event, showPreview));
  panes.addEventListener('pointerout', (event) => onArrow(event, hidePreview));
  panes.addEventListener('focusin', (event) => onArrow(event, showPreview));
  panes.addEventListener('focusout', (event) => onArrow(event, hidePreview));
  window.addEventListener('keydown', (event) => setMode(modeOf(event)));
  window.addEventListener('keyup', (event) => setMode(modeOf(event)));
  window.addEventListener('blur', () => setMode('replace'));
  document.addEventListener('visibilitychange', () => setMode('replace'));
  $('text-next-change').addEventListener('click', () => step(true, false));
  $('text-prev-change').addEventListener('click', () => step(false, false));
  $('text-next-conflict').addEventListener('click', () => step(true, true));
  $('text-prev-conflict').addEventListener('click', () => step(false, true));
}

start();
