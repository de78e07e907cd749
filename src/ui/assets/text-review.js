// The text view of one node: LOCAL, the editable result and REMOTE, aligned
// line by line against the base text. Blocks are copied into the result with
// arrows, the result is edited freely, and text actions are undone and
// redone here before the tree's decisions are.
//
// The chunks are the model, the result's edits included; only the chunks
// near the view have blocks. A block's height follows from its line counts,
// so the panes are laid out without drawing, and long unchanged runs are cut
// into pieces: a whole document opens and takes keystrokes about as fast as
// a small node.
import * as LineDiff from './line-diff.js';
import { $, node } from './dom.js';
import { SIDES, LineSide, lineSide } from './sides.js';
import { arrow, arrowIcon, originMarkers } from './icons.js';

const { BASE, LOCAL, RESULT, REMOTE } = LineSide;
const lineHeight = 18;
const extraWidth = 70;
const textMargins = 68; // a block's gutter on the left and arrow on the right
const undoLimit = 100;
// Unchanged runs longer than this are shown as several blocks: the browser
// takes about a second to draw a text area of tens of thousands of lines
// and a tenth of one for each keystroke in it.
const longestRun = 200;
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
  settled: [],
  // Differences only in white space are not shown (the check box).
  ignoreSpace: false,
  wrap: false,
  columns: 0, // with wrap on, the characters a row of text holds; 0 with it off
  mode: 'replace',
  // Set while the panes are scrolled by the script, so that the scroll
  // events this causes are not taken for the user's.
  syncing: false,
  // Where each chunk's blocks start in the panes; the last entry is the
  // height of them all.
  tops: new Float64Array(1),
  // The longest line of local and remote, and of each chunk's result.
  sideWidest: 0,
  resultWidths: new Int32Array(0),
};

// The drawn blocks by chunk index, one per pane in the order of paneSides.
const drawn = new Map();

// The text actions to undo and those undone to redo, newest last, and
// where the panes are scrolled.
const textUndo = [];
const textRedo = [];
const diffOffset = { left: 0, top: 0 };

// The comparison that opened the text: `isDirty` tells whether the result
// holds text not yet applied to the node, `setDirty` says so.
let owner = { isDirty: () => false, setDirty() {} };

export function diffPanes() {
  return [$('pane-local'), $('pane-result'), $('pane-remote')];
}

function paneOf(side) {
  return diffPanes()[paneSides.indexOf(side)];
}

export function textResult() {
  return LineDiff.result(text.chunks);
}

// initTextReview: the view shows a node's texts (`detail`, the server's
// reply for the node) for `comparison` ({ isDirty, setDirty }).
export function initTextReview(detail, comparison) {
  owner = comparison;
  textUndo.length = 0;
  textRedo.length = 0;
  text.settled = [];
  const lines = detail.ConflictLines || [];
  text.conflictLines = SIDES.map((side) => lines[side] || []);
  [text.base, text.local, text.remote] = detail.XML;
  text.chunks = aligned(detail.ResultXML);
  text.active = -1;
  text.mode = 'replace';
  renderPanes();
  syncDiffScroll(0, 0);
}

// The chunks of the node's texts with the given result, each numbered for
// the arrows' labels; long unchanged runs are cut into pieces that keep the
// number of their chunk.
function aligned(result) {
  const options = { ignoreSpace: text.ignoreSpace };
  return LineDiff.align(text.base, text.local, result, text.remote, options).flatMap((chunk, index) => {
    chunk.number = index + 1;
    return chunk.changed || chunk.rows <= longestRun ? [chunk] : piecesOf(chunk);
  });
}

// In an unchanged run every side holds a line on every row.
function piecesOf(chunk) {
  const pieces = [];
  for (let row = 0; row < chunk.rows; row += longestRun) {
    const end = Math.min(row + longestRun, chunk.rows);
    pieces.push({
      ...chunk,
      values: chunk.values.map((lines) => lines.slice(row, end)),
      starts: chunk.starts.map((start) => start + row),
      rows: end - row,
    });
  }
  return pieces;
}

// The base lines where the user took a block or typed in this view: as
// [from, to) ranges, an empty range standing for the place before `from`.
function settle(chunk) {
  const from = chunk.starts[BASE];
  text.settled.push([from, from + chunk.values[BASE].length]);
}

function settledHere(chunk) {
  const from = chunk.starts[BASE];
  const to = from + chunk.values[BASE].length;
  return text.settled.some(([a, b]) => (a < to && b > from) || a === from);
}

// A changed chunk overlapping the server's conflict lines on base, local or
// remote is a structural conflict until the user takes a side or types over
// it there; then it is resolved, as is a line conflict whose result took one
// side. Resolved chunks look so and no longer count as conflicts.
function markStructuralConflict(chunk) {
  const overlaps = SIDES.some((side) => {
    const start = chunk.starts[lineSide(side)];
    const end = start + Math.max(chunk.values[lineSide(side)].length, 1);
    return text.conflictLines[side].some(([from, to]) => from < end && to > start);
  });
  const contested = chunk.changed && overlaps;
  const untouched = !settledHere(chunk);
  const bothChanged =
    !sameLines(chunk.values[LOCAL], chunk.values[BASE]) &&
    !sameLines(chunk.values[REMOTE], chunk.values[BASE]) &&
    !sameLines(chunk.values[LOCAL], chunk.values[REMOTE]);
  chunk.structuralConflict = contested && untouched;
  chunk.resolved = !chunk.conflict && !chunk.structuralConflict && ((contested && !untouched) || bothChanged);
}

function sameLines(a, b) {
  return a.length === b.length && a.every((line, index) => line === b[index]);
}

// The screen rows of one line: one, or as many as its wrapped pieces.
function rowsOf(line) {
  return text.columns > 0 ? Math.max(1, Math.ceil(line.length / text.columns)) : 1;
}

// The screen rows of a side's first `count` lines in a chunk.
function sideRows(chunk, side, count = chunk.values[side].length) {
  if (text.columns === 0) {
    return count;
  }
  let rows = 0;
  for (let row = 0; row < count; row++) {
    rows += rowsOf(chunk.values[side][row]);
  }
  return rows;
}

function blockHeight(chunk) {
  const rows = Math.max(sideRows(chunk, LOCAL), sideRows(chunk, RESULT), sideRows(chunk, REMOTE), 1);
  return rows * lineHeight;
}

function lineRange(chunk, side) {
  const count = chunk.values[side].length;
  const first = chunk.starts[side] + 1;
  return { count, first, last: first + count - 1 };
}

function description(chunk, side) {
  const { count, first, last } = lineRange(chunk, side);
  const place = count > 0 ? 'строки ' + first + '–' + last : 'удаление блока';
  return paneNames[side] + ', блок ' + chunk.number + ', ' + place;
}

function lineNumbers(chunk, side) {
  const { count, first } = lineRange(chunk, side);
  // A wrapped line's number stands on its first row.
  const rows = (row) => '\n'.repeat(rowsOf(chunk.values[side][row]) - 1);
  return Array.from({ length: count }, (_, row) => String(first + row) + rows(row)).join('\n');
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
  if (chunk.resolved) {
    classes.push('resolved');
  }
  if (index === text.active) {
    classes.push('active');
  }
  if (chunk.values[side].length === 0) {
    classes.push('gap');
  }
  return classes.join(' ');
}

// Inside a changed line: the words (or, in a long line, the run between the
// common start and end) that differ from the base line beside it, as
// [from, to) character ranges.
const longestMarkedLine = 400;

function tokens(line) {
  return line.match(/\s+|[\p{L}\p{N}_]+|[^\s\p{L}\p{N}_]/gu) || [];
}

function differingRanges(line, baseLine) {
  if (line === baseLine) {
    return [];
  }
  const a = tokens(line);
  const b = tokens(baseLine);
  if (a.length * b.length > (longestMarkedLine * longestMarkedLine) / 4) {
    let start = 0;
    while (start < line.length && start < baseLine.length && line[start] === baseLine[start]) start++;
    let end = 0;
    while (
      end < line.length - start &&
      end < baseLine.length - start &&
      line[line.length - 1 - end] === baseLine[baseLine.length - 1 - end]
    )
      end++;
    return start < line.length - end ? [[start, line.length - end]] : [];
  }
  // Longest common subsequence of the tokens; the others are marked.
  const width = b.length + 1;
  const table = new Uint16Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      table[i * width + j] =
        a[i] === b[j]
          ? table[(i + 1) * width + j + 1] + 1
          : Math.max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }
  const ranges = [];
  let offset = 0;
  for (let i = 0, j = 0; i < a.length;) {
    if (j < b.length && a[i] === b[j]) {
      offset += a[i].length;
      i++;
      j++;
    } else if (j < b.length && table[(i + 1) * width + j] < table[i * width + j + 1]) {
      j++;
    } else {
      const last = ranges[ranges.length - 1];
      if (last && last[1] === offset) {
        last[1] += a[i].length;
      } else {
        ranges.push([offset, offset + a[i].length]);
      }
      offset += a[i].length;
      i++;
    }
  }
  return ranges;
}

// XML colouring of one line, without state across lines: names of tags
// and attributes, attribute values, comments, entity references and the
// markup around them, as [from, to, class] runs.
const xmlTokens =
  /(<!--.*?(?:-->|$))|(<\/?)([\w.:-]+)|([\w.:-]+)(\s*=\s*)("[^"]*"?|'[^']*'?)|(\/?>)|(&[#\w]+;)|(^.*?-->)/gu;
const longestColouredLine = 2000;

function syntaxRuns(line) {
  const runs = [];
  if (line.length > longestColouredLine) {
    return runs;
  }
  for (const match of line.matchAll(xmlTokens)) {
    let at = match.index;
    const push = (text, kind) => {
      if (text) {
        runs.push([at, at + text.length, kind]);
        at += text.length;
      }
    };
    const [, comment, open, tag, attribute, equals, value, close, entity, commentEnd] = match;
    if (comment || commentEnd) {
      push(comment || commentEnd, 'xml-comment');
    } else if (open) {
      push(open, 'xml-markup');
      push(tag, 'xml-tag');
    } else if (attribute) {
      push(attribute, 'xml-attribute');
      push(equals, 'xml-markup');
      push(value, 'xml-value');
    } else if (close) {
      push(close, 'xml-markup');
    } else if (entity) {
      push(entity, 'xml-entity');
    }
  }
  return runs;
}

// One line as coloured pieces, the parts in `marks` ([from, to) ranges)
// highlighted as differing from base.
function lineNodes(line, marks) {
  const cuts = new Set([0, line.length]);
  const runs = syntaxRuns(line);
  for (const [from, to] of [...runs, ...marks]) {
    cuts.add(from);
    cuts.add(to);
  }
  const points = [...cuts].sort((a, b) => a - b);
  const pieces = [];
  for (let i = 0; i + 1 < points.length; i++) {
    const [from, to] = [points[i], points[i + 1]];
    const text = line.slice(from, to);
    const run = runs.find(([a, b]) => a <= from && to <= b);
    const piece = run ? node('span', run[2], text) : text;
    pieces.push(marks.some(([a, b]) => a <= from && to <= b) ? node('mark', null, piece) : piece);
  }
  return pieces;
}

// The coloured text of a block, drawn behind its text area (whose own
// letters are transparent, its caret and selection not), with what changed
// inside its lines marked.
function renderMarks(marks, chunk, side) {
  const base = chunk.values[BASE];
  const lines = chunk.values[side].map((line, row) => {
    const ranges = chunk.changed && row < base.length ? differingRanges(line, base[row]) : [];
    return [...lineNodes(line, ranges), '\n'];
  });
  marks.replaceChildren(...lines.flat());
}

function buildBlock(chunk, index, side) {
  const block = node('div', null);
  block.dataset.chunk = String(index);
  const gutter = node('div', 'gutter', node('span', 'line-numbers'));
  block.append(node('div', 'block-marks'));
  const area = node('textarea', 'block-text');
  area.value = chunk.values[side].join('\n');
  area.spellcheck = false;
  area.wrap = text.wrap ? 'soft' : 'off';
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

// Brings one block up to date with its chunk: style, place, line numbers,
// label, origin markers and arrow. The text area's text is left alone, so
// that the one being typed in keeps its caret.
function refreshBlock(block, side) {
  const index = Number(block.dataset.chunk);
  const chunk = text.chunks[index];
  block.className = blockClass(chunk, index, side);
  block.style.height = blockHeight(chunk) + 'px';
  refreshPlace(block, side);
  renderMarks(block.querySelector('.block-marks'), chunk, side);
  if (side === RESULT) {
    const origin = LineDiff.origin(chunk);
    const column = block.querySelector('.origin-column');
    column.replaceChildren(
      ...chunk.values[side].map((line) => {
        const markers = originMarkers(origin);
        markers.style.height = rowsOf(line) * lineHeight + 'px';
        return markers;
      }),
    );
  } else {
    refreshArrow(block.querySelector('.take-arrow'), chunk, side);
  }
}

// The block's top and its line numbers, which change when a block above it
// grows or shrinks.
function refreshPlace(block, side) {
  const index = Number(block.dataset.chunk);
  const chunk = text.chunks[index];
  block.style.top = text.tops[index] + 'px';
  block.querySelector('.line-numbers').textContent = lineNumbers(chunk, side);
  const { count, first, last } = lineRange(chunk, side);
  const area = block.querySelector('textarea');
  area.setAttribute(
    'aria-label',
    paneNames[side] + ' · строки ' + (count > 0 ? first + '–' + last : first + '–' + first),
  );
}

function refreshArrow(button, chunk, side) {
  const lines = chunk.values[side];
  const relevant = chunk.changed || !sameLines(lines, chunk.values[RESULT]);
  const hidden =
    !relevant ||
    (text.mode === 'replace' && sameLines(lines, chunk.values[RESULT])) ||
    (text.mode !== 'replace' && lines.length === 0);
  button.hidden = hidden;
  const label = verbs[text.mode] + ': ' + description(chunk, side);
  button.setAttribute('aria-label', label);
  button.title = label;
  button.replaceChildren(arrowIcon(side === LOCAL ? 'right' : 'left', text.mode !== 'replace'));
}

// Lays the chunks out and empties the panes; the blocks are drawn by the
// scroll that follows (syncDiffScroll), where the view is then.
function renderPanes() {
  text.columns = wrapColumns();
  text.chunks.forEach(markStructuralConflict);
  measureLines();
  drawn.clear();
  for (const side of paneSides) {
    paneOf(side).replaceChildren(node('div', 'diff-content'));
  }
  layOut(0);
  renderCounters();
  sizeContent();
}

// The tops of the chunks from the given one on.
function layOut(from) {
  const count = text.chunks.length;
  if (text.tops.length !== count + 1) {
    text.tops = new Float64Array(count + 1);
    from = 0;
  }
  for (let index = from; index < count; index++) {
    text.tops[index + 1] = text.tops[index] + blockHeight(text.chunks[index]);
  }
  for (const side of paneSides) {
    paneOf(side).firstElementChild.style.height = text.tops[count] + 'px';
  }
}

// The last chunk starting at or above a height in the panes.
function chunkAt(top) {
  let low = 0;
  let high = text.chunks.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (text.tops[middle] <= top) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

function focusedChunk() {
  const block = document.activeElement?.closest('.diff-pane [data-chunk]');
  return block ? Number(block.dataset.chunk) : -1;
}

// The chunks from a screen above the view to a screen below it, and the one
// holding the focus, which keeps its caret and the text area's own state
// while the user scrolls away from it.
function wantedChunks() {
  const wanted = new Set();
  if (text.chunks.length === 0) {
    return wanted;
  }
  const height = paneOf(RESULT).clientHeight || window.innerHeight;
  const last = chunkAt(diffOffset.top + 2 * height);
  for (let index = chunkAt(diffOffset.top - height); index <= last; index++) {
    wanted.add(index);
  }
  const focused = focusedChunk();
  if (focused >= 0 && focused < text.chunks.length) {
    wanted.add(focused);
  }
  return wanted;
}

function drawVisible() {
  const wanted = wantedChunks();
  for (const [index, blocks] of drawn) {
    if (!wanted.has(index)) {
      blocks.forEach((block) => block.remove());
      drawn.delete(index);
    }
  }
  for (const index of wanted) {
    drawnBlocks(index);
  }
}

// The blocks of one chunk, drawn now when they were not; they go before the
// next drawn chunk's, so that the tab order follows the text.
function drawnBlocks(index) {
  let blocks = drawn.get(index);
  if (blocks) {
    return blocks;
  }
  let next = null;
  for (const [other, otherBlocks] of drawn) {
    if (other > index && (next === null || other < Number(next[0].dataset.chunk))) {
      next = otherBlocks;
    }
  }
  const chunk = text.chunks[index];
  blocks = paneSides.map((side, pane) => {
    const block = buildBlock(chunk, index, side);
    refreshBlock(block, side);
    paneOf(side).firstElementChild.insertBefore(block, next ? next[pane] : null);
    return block;
  });
  drawn.set(index, blocks);
  return blocks;
}

// Only the blocks of the given chunks, for changes that stay inside them;
// below `placeFrom` the blocks moved and their result lines were renumbered.
function refreshChunks(indexes, placeFrom = Infinity) {
  for (const index of indexes) {
    const blocks = drawn.get(index);
    paneSides.forEach((side, pane) => blocks && refreshBlock(blocks[pane], side));
  }
  for (const [index, blocks] of drawn) {
    if (index >= placeFrom) {
      paneSides.forEach((side, pane) => refreshPlace(blocks[pane], side));
    }
  }
  renderCounters();
}

function renderCounters() {
  const changed = text.chunks.filter((chunk) => chunk.changed).length;
  const conflicting = text.chunks.filter((chunk) => chunk.conflict || chunk.structuralConflict).length;
  $('text-counters').textContent = 'Изменений: ' + changed + ' · Конфликтных блоков: ' + conflicting;
  $('text-counters').title = $('text-counters').textContent;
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

function longestLine(lines) {
  let longest = 0;
  for (const line of lines) {
    longest = Math.max(longest, line.length);
  }
  return longest;
}

// Local and remote lines stay as they are until the next alignment; the
// result's are kept per chunk, so that an edit measures its own chunk only.
function measureLines() {
  text.sideWidest = 0;
  text.resultWidths = new Int32Array(text.chunks.length);
  text.chunks.forEach((chunk, index) => {
    text.sideWidest = Math.max(text.sideWidest, longestLine(chunk.values[LOCAL]), longestLine(chunk.values[REMOTE]));
    text.resultWidths[index] = longestLine(chunk.values[RESULT]);
  });
}

// With wrap on, the characters that fit between a block's gutter and its
// arrow in the narrowest pane.
function wrapColumns() {
  if (!text.wrap || $('text-view').hidden) {
    return 0;
  }
  const width = Math.min(...diffPanes().map((pane) => pane.clientWidth)) - textMargins;
  return Math.max(1, Math.floor(width / measureCharWidth()));
}

// Every block as wide as the widest line of all panes, or the pane; with
// wrap on, as the pane.
function sizeContent() {
  if ($('text-view').hidden) {
    return;
  }
  if (text.wrap) {
    for (const pane of diffPanes()) {
      pane.firstElementChild?.style.setProperty('width', pane.clientWidth + 'px');
    }
    return;
  }
  let widest = text.sideWidest;
  for (const width of text.resultWidths) {
    widest = Math.max(widest, width);
  }
  for (const pane of diffPanes()) {
    const width = Math.max(Math.ceil(widest * measureCharWidth()) + extraWidth, pane.clientWidth);
    pane.firstElementChild?.style.setProperty('width', width + 'px');
  }
}

// Also draws what a taller window now shows.
export function sizeDiffPanes() {
  if (text.wrap && text.chunks.length > 0 && wrapColumns() !== text.columns) {
    const { left, top } = diffOffset;
    renderPanes();
    syncDiffScroll(left, top);
  } else if (!$('text-view').hidden) {
    sizeContent();
    drawVisible();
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
  drawVisible();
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

// A text action keeps what it changes: a transfer the whole list of chunks,
// which it replaces with a new one; an edit the old result lines and flags
// of its chunk. Either way, recording is cheap on a whole document. A new
// action ends what was undone before it.
function recordAction(change, selection) {
  textRedo.length = 0;
  pushUndo({ ...change, ...viewState(selection), settled: text.settled.length });
}

function pushUndo(entry) {
  textUndo.push(entry);
  if (textUndo.length > undoLimit) {
    textUndo.shift();
  }
}

// The view around a text action, put back with it.
function viewState(selection) {
  return { active: text.active, scroll: { ...diffOffset }, dirty: owner.isDirty(), selection };
}

// What the text holds now of what an undo or redo entry puts back: its
// counterpart on the other list.
function currentOf(entry) {
  return entry.chunks ? { chunks: text.chunks } : { edited: chunkState(entry.edited.index) };
}

function focusedSelection() {
  const area = document.activeElement;
  if (!area?.matches('.diff-pane.result textarea')) {
    return null;
  }
  const chunk = Number(area.closest('[data-chunk]').dataset.chunk);
  return { chunk, start: area.selectionStart, end: area.selectionEnd };
}

function chunkState(index) {
  const { values, changed, conflict, structuralConflict, resolved } = text.chunks[index];
  return { index, lines: values[RESULT], changed, conflict, structuralConflict, resolved };
}

function restoreChunk({ index, lines, changed, conflict, structuralConflict, resolved }) {
  Object.assign(text.chunks[index], { changed, conflict, structuralConflict, resolved });
  text.chunks[index].values[RESULT] = lines;
  countResultLines();
}

function countResultLines() {
  let start = 0;
  for (const chunk of text.chunks) {
    chunk.starts[RESULT] = start;
    start += chunk.values[RESULT].length;
  }
}

export function canUndoText() {
  return textUndo.length > 0;
}

export function canRedoText() {
  return textRedo.length > 0;
}

// diffScroll: where the panes are scrolled, as { left, top }.
export function diffScroll() {
  return { ...diffOffset };
}

// Undoes the newest text action; tells whether there was one.
export function undoTextAction() {
  const action = textUndo.pop();
  if (!action) {
    return false;
  }
  textRedo.push({
    ...currentOf(action),
    ...viewState(focusedSelection()),
    settledTail: text.settled.slice(action.settled),
  });
  text.settled.length = action.settled;
  restoreText(action);
  return true;
}

// Redoes the newest undone text action; tells whether there was one.
export function redoTextAction() {
  const action = textRedo.pop();
  if (!action) {
    return false;
  }
  pushUndo({ ...currentOf(action), ...viewState(focusedSelection()), settled: text.settled.length });
  text.settled.push(...action.settledTail);
  restoreText(action);
  return true;
}

// The chunks, view and caret an undo or redo entry holds.
function restoreText(action) {
  if (action.chunks) {
    text.chunks = action.chunks;
  } else {
    restoreChunk(action.edited);
  }
  text.active = action.active;
  renderPanes();
  syncDiffScroll(action.scroll.left, action.scroll.top);
  $('text-error').hidden = true;
  owner.setDirty(action.dirty);
  const chunk = action.selection ? action.selection.chunk : text.active;
  if (chunk >= 0 && chunk < text.chunks.length) {
    const area = blockOf(RESULT, chunk, true).querySelector('textarea');
    area.focus({ preventScroll: true });
    if (action.selection) {
      area.setSelectionRange(action.selection.start, action.selection.end);
    }
  }
}

// The drawn block of a chunk in a pane, or null; drawn on demand when asked.
function blockOf(side, index, draw = false) {
  const blocks = draw ? drawnBlocks(index) : drawn.get(index);
  return blocks ? blocks[paneSides.indexOf(side)] : null;
}

// Where a line of a side is on screen, relative to the pane's top.
function lineScreenTop(side, line) {
  const place = LineDiff.locateLine(text.chunks, side, line);
  const rows = sideRows(text.chunks[place.chunk], side, place.row);
  return text.tops[place.chunk] + rows * lineHeight - diffOffset.top;
}

// takenChunk: the chunk a take has put at the result's line `start` (the
// taken block's first line there), so that the active block stays where the
// user is working, also where the take removed the lines; `fallback` where
// none starts there.
function takenChunk(chunks, start, fallback) {
  const at = chunks.map((chunk, index) => ({ chunk, index })).filter(({ chunk }) => chunk.starts[RESULT] === start);
  const changed = at.find(({ chunk }) => chunk.changed) || at.find(({ chunk }) => chunk.values[RESULT].length > 0);
  return changed ? changed.index : fallback;
}

// `next` is the whole result after the take; the transfer in the current
// mode unless given.
function takeBlock(index, side, next = LineDiff.transfer(text.chunks, index, side, text.mode)) {
  const chunk = text.chunks[index];
  if (next === textResult()) {
    return;
  }
  recordAction({ chunks: text.chunks }, null);
  settle(chunk);
  const sourceLine = chunk.values[side].length > 0 ? chunk.starts[side] : chunk.starts[side] - 1;
  const screenTop = lineScreenTop(side, sourceLine);
  const resultStart = chunk.starts[RESULT];
  text.chunks = aligned(next);
  const place = LineDiff.locateLine(text.chunks, side, sourceLine);
  text.active = takenChunk(text.chunks, resultStart, place.chunk);
  renderPanes();
  owner.setDirty(true);
  syncDiffScroll(diffOffset.left, text.tops[text.active] + place.row * lineHeight - screenTop);
  const block = blockOf(side, text.active, true);
  const button = block.querySelector('.take-arrow');
  (button && !button.hidden ? button : block.querySelector('textarea')).focus({ preventScroll: true });
}

// takeActive: the active block's result becomes local's lines, remote's,
// or local's followed by remote's ("both"); false when no block is active.
export function takeActive(choice) {
  const index = text.active;
  if (index < 0 || index >= text.chunks.length) {
    return false;
  }
  if (choice === 'both') {
    const chunk = text.chunks[index];
    const both = text.chunks.map((c, i) =>
      i === index
        ? {
            ...c,
            values: [
              c.values[BASE],
              c.values[LOCAL],
              [...chunk.values[LOCAL], ...chunk.values[REMOTE]],
              c.values[REMOTE],
            ],
          }
        : c,
    );
    takeBlock(index, LOCAL, LineDiff.result(both));
    return true;
  }
  const side = choice === 'local' ? LOCAL : REMOTE;
  takeBlock(index, side, LineDiff.transfer(text.chunks, index, side, 'replace'));
  return true;
}

// findText: makes the next (or previous) block holding `query` in local,
// the result or remote active, from the active one on and round; false
// when none does.
export function findText(query, forward) {
  const wanted = query.toLowerCase();
  const count = text.chunks.length;
  for (let step = 1; step <= count; step++) {
    const index = (((text.active + (forward ? step : -step)) % count) + count) % count;
    const chunk = text.chunks[index];
    if (
      [LOCAL, RESULT, REMOTE].some((side) => chunk.values[side].some((line) => line.toLowerCase().includes(wanted)))
    ) {
      const previous = text.active;
      text.active = index;
      refreshChunks(previous >= 0 && previous !== index ? [previous, index] : [index]);
      syncDiffScroll(
        leftShowing(index, (line) => matchColumn(line, wanted)),
        text.tops[index] - activeMargin,
      );
      return true;
    }
  }
  return false;
}

// stepText: the next or previous changed block, or conflicting one.
export function stepText(forward, conflicts) {
  step(forward, conflicts);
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
  recordAction({ edited: chunkState(index) }, pendingSelection);
  pendingSelection = null;
  const chunk = text.chunks[index];
  settle(chunk);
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
  text.resultWidths[index] = longestLine(chunk.values[RESULT]);
  const grown = chunk.values[RESULT].length !== lineCount;
  if (grown) {
    countResultLines();
    layOut(index);
  }
  refreshChunks(previous >= 0 ? [previous, index] : [index], grown ? index + 1 : Infinity);
  sizeDiffPanes();
  owner.setDirty(true);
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
        refreshArrow(block.querySelector('.take-arrow'), text.chunks[Number(block.dataset.chunk)], side);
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
  for (const element of document.querySelectorAll(
    '.preview-source, .preview-target, .preview-before, .preview-after',
  )) {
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
  syncDiffScroll(leftShowing(next, differingColumn(text.chunks[next])), text.tops[next] - activeMargin);
}

// The leftmost column `columnOf` finds in the lines a chunk shows from its
// top on any side; null when it finds none.
function leftmostColumn(chunk, rows, columnOf) {
  let first = null;
  for (const side of paneSides) {
    chunk.values[side].slice(0, rows).forEach((line, row) => {
      const column = columnOf(line, row);
      if (column !== undefined && (first === null || column < first)) {
        first = column;
      }
    });
  }
  return first;
}

// Where a chunk's line differs from base: where the marks inside it begin,
// or its first letter when base has no line beside it.
function differingColumn(chunk) {
  const base = chunk.values[BASE];
  return (line, row) => (row < base.length ? differingRanges(line, base[row])[0]?.[0] : line.search(/\S|$/));
}

// Where a line holds the lower-case `wanted`, matched without case.
function matchColumn(line, wanted) {
  const column = line.toLowerCase().indexOf(wanted);
  return column < 0 ? undefined : column;
}

// leftShowing: with wrap off, the sideways scroll that shows the leftmost
// column `columnOf` finds in a chunk's lines: the present one when it is in
// view, else the lines' start when it is in view from there, else the
// column with a quarter of the pane before it.
function leftShowing(index, columnOf) {
  const left = diffOffset.left;
  const pane = paneOf(LOCAL);
  const column =
    text.columns === 0 ? leftmostColumn(text.chunks[index], pane.clientHeight / lineHeight, columnOf) : null;
  if (column === null) {
    return left;
  }
  const width = measureCharWidth();
  const x = blockOf(LOCAL, index, true).querySelector('textarea').offsetLeft + column * width;
  const inView = (from) => x >= from && x + width <= from + pane.clientWidth;
  if (inView(left)) {
    return left;
  }
  return inView(0) ? 0 : Math.max(0, x - pane.clientWidth / 4);
}

// The check box: the same texts aligned again with or without white space.
function setIgnoreSpace(ignore) {
  text.ignoreSpace = ignore;
  if (text.chunks.length > 0) {
    const { left, top } = diffOffset;
    text.chunks = aligned(textResult());
    text.active = -1;
    renderPanes();
    syncDiffScroll(left, top);
  }
}

// The check box: long lines wrapped at the pane's edge, or one row each.
function setWrap(wrap) {
  text.wrap = wrap;
  $('text-view').classList.toggle('wrapping', wrap);
  if (text.chunks.length > 0) {
    const { left, top } = diffOffset;
    renderPanes();
    syncDiffScroll(wrap ? 0 : left, top);
  }
}

function start() {
  const panes = $('text-view').querySelector('.diff-panes');
  $('ignore-space').addEventListener('change', (event) => setIgnoreSpace(event.target.checked));
  $('wrap-lines').addEventListener('change', (event) => setWrap(event.target.checked));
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
