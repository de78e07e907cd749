// Step 02 of the merge page: the comparison's state and what the user does
// with it. Every decision is made by the session; after each change the page
// fetches the rows changed since its last reply, puts them in place of the
// old ones and redraws (tree-view.js). The text view of one node is
// text-review.js's; this opens and closes it and runs the keys and buttons
// both views share.
import { connectReview } from './app.js';
import { api } from './api.js';
import { $, node } from './dom.js';
import { page, action, preparing } from './page.js';
import { reasonText } from './words.js';
import { writtenPath, shortPath } from './names.js';
import { rootID, valueLines, lineAt } from './tree-layout.js';
import {
  targetsOf,
  conflictCursor,
  currentConflict,
  makeCurrent,
  conflictLabel,
  ancestorsOf,
  conflictBranches,
  isConflictTarget,
  conflictOfRow,
  nextConflictStop,
  nextChange,
} from './conflicts.js';
import {
  treeCanvas,
  rowNode,
  layOutRows,
  drawVisibleRows,
  sizeScrollbars,
  setOffset,
  scrollToRow,
  showRow,
  focusActiveRow,
} from './tree-view.js';
import { isUndoKey, isRedoKey, isFindKey, comparisonKey } from './comparison-keys.js';
import {
  initTextReview,
  textResult,
  canUndoText,
  canRedoText,
  undoTextAction,
  redoTextAction,
  diffScroll,
  syncDiffScroll,
  sizeDiffPanes,
  diffPanes,
  takeActive,
  stepText,
  findText,
} from './text-review.js';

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
  // The conflict of the bar, by its index and identity.
  current: conflictCursor(),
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

// What the text view asks of the comparison: whether its text differs from
// the node's result, and to say so.
const textOwner = { isDirty: draftDirty, setDirty: dirtyResult };

function draftDirty() {
  return review.dirty;
}

function conflicts() {
  return (page.state && page.state.Conflicts) || [];
}

function pathCode(path) {
  const code = node('code', 'path', shortPath(writtenPath(path)));
  code.title = path;
  return code;
}

function drawTree() {
  review.branches = conflictBranches(conflicts(), review);
  layOutRows(review);
  drawVisibleRows(review);
  sizeScrollbars(review);
}

// Rendering the controls.
function renderComparison() {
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
  $('selected-name').title = $('selected-name').textContent;
  $('open-node').disabled = !selected;
  $('accept-node').disabled = !selected;
  $('reset-node').disabled = !selected || !selected.HasDecision;
  $('undo').disabled = textOpen ? !canUndoText() && (review.dirty || !state.CanUndo) : !state.CanUndo;
  $('redo').disabled = textOpen ? !canRedoText() && (review.dirty || !state.CanRedo) : !state.CanRedo;
  renderConflictBar();
}

function renderConflictBar() {
  const conflict = currentConflict(review.current, conflicts());
  $('conflict-bar').hidden = conflict === null;
  if (!conflict) {
    return;
  }
  const targets = targetsOf(conflict, review);
  const part = targets.indexOf(review.active);
  let position = review.current.index + 1 + ' из ' + conflicts().length;
  if (targets.length > 1 && part >= 0) {
    position += ' · участок ' + (part + 1) + ' из ' + targets.length;
  }
  $('conflict-position').textContent = position;
  $('conflict-label').textContent = conflictLabel(conflict, review.map);
  $('conflict-label').title = $('conflict-label').textContent;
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
    const conflict = currentConflict(review.current, conflicts());
    focusRow(targetsOf(conflict, review)[0], { conflictJump: true, index: review.current.index, moveFocus: false });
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

function onTreeFocus(event) {
  const element = event.target.closest('.tree-row[role="treeitem"]');
  if (element) {
    review.focusID = element.dataset.id;
    review.focusTake = event.target.dataset.take;
  }
}

function resetReview() {
  review.current = conflictCursor();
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
  ancestorsOf(review.map, id).forEach((ancestor) => review.expanded.add(ancestor));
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
    const number = index ?? review.current.index;
    const conflict = conflicts()[number];
    if (conflict) {
      const targets = targetsOf(conflict, review);
      if (!targets.includes(id)) {
        id = targets[0];
      }
      targets.forEach(expandAncestors);
    }
  }
  expandAncestors(id);
  review.active = id;
  if (index !== undefined) {
    makeCurrent(review.current, conflicts(), index);
  } else {
    makeConflictOfRowCurrent(id);
  }
  if (conflictJump || isConflictTarget(conflicts(), review, id)) {
    review.expanded.add(id);
  }
  renderComparison();
  review.branches = conflictBranches(conflicts(), review);
  layOutRows(review);
  scrollToRow(review, id);
  drawVisibleRows(review);
  sizeScrollbars(review);
  if (moveFocus) {
    focusActiveRow(review);
  }
}

// Navigation buttons.
function stepChange(forward) {
  const next = nextChange(review.rows, review.active, forward);
  if (next !== null) {
    focusRow(next);
  }
}

function stepConflict(forward) {
  const list = conflicts();
  currentConflict(review.current, list);
  const stop = nextConflictStop(list, review, review.current.index, review.active, forward);
  if (stop) {
    focusRow(stop.id, { conflictJump: true, index: stop.index });
  }
}

// From the row up to the first row some conflict is about; that conflict
// becomes current unless the current one is already about that row.
function makeConflictOfRowCurrent(id) {
  const found = conflictOfRow(conflicts(), review, id, review.current.index);
  if (found >= 0) {
    makeCurrent(review.current, conflicts(), found);
  }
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
  // A long name ends in "…" in the bar; the whole of it shows on hover.
  $('text-title').title = $('text-title').textContent;
  $('text-error').hidden = true;
  showTextView(true);
  $('reset-text').disabled = !detail.Decision;
  initTextReview(detail, textOwner);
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
    scrollToRow(review, review.active);
    drawVisibleRows(review);
    focusActiveRow(review);
  }
}

function dirtyResult(dirty) {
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

// Redo: text actions undone in the open text first, then the last undone
// decision.
function redo() {
  const textOpen = !$('text-view').hidden;
  if (textOpen && redoTextAction()) {
    renderComparison();
    return;
  }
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
  const textScroll = diffScroll();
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
        drawVisibleRows(review);
      }
    }),
  );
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
    PageDown: () => review.lines[lineAt(review.lines, line.top + $('review').clientHeight)].row.ID,
    PageUp: () => review.lines[lineAt(review.lines, Math.max(0, line.top - $('review').clientHeight))].row.ID,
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
  showRow(review, id);
  drawVisibleRows(review);
  focusActiveRow(review);
}

function toggleRow(id) {
  if (review.expanded.has(id)) {
    review.expanded.delete(id);
  } else {
    review.expanded.add(id);
  }
  layOutRows(review);
  drawVisibleRows(review);
  sizeScrollbars(review);
  focusActiveRow(review);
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
  drawVisibleRows(review);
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
  currentConflict(review.current, conflicts());
  $('conflict-dialog-title').textContent = 'Конфликты: ' + list.length;
  const entries = list.map((conflict, index) => {
    const button = node(
      'button',
      'conflict-entry',
      node('strong', null, index + 1 + '. ' + conflictLabel(conflict, review.map)),
      pathCode(conflict.Path),
      node('span', 'reason', reasonText(conflict.Reason)),
    );
    button.type = 'button';
    if (index === review.current.index) {
      button.setAttribute('aria-current', 'true');
    }
    button.addEventListener('click', () => {
      $('conflict-dialog').close();
      focusRow(targetsOf(conflict, review)[0], { conflictJump: true, index });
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
    drawVisibleRows(review);
    sizeScrollbars(review);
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
    bar.addEventListener('scroll', () => setOffset(review, bar.scrollLeft));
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
    const conflict = currentConflict(review.current, conflicts());
    if (conflict) {
      const targets = targetsOf(conflict, review);
      focusRow(targets.includes(review.active) ? review.active : targets[0], {
        conflictJump: true,
        index: review.current.index,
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
