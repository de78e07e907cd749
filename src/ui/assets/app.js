// The merge page: shows the session's state in the rules step or the
// comparison step and runs the page-wide buttons. The comparison itself is
// drawn by the review script, which connects through `connectReview`.
import { api } from './api.js';
import { $ } from './dom.js';
import { page, action, preparing, error, setBusyMessage, endStartup } from './page.js';
import { initRulesStep, renderGroups, deselectGroup } from './rules-step.js';

const review = {
  resetReview() {},
  async loadTree() {},
  draftDirty: () => false,
  async openDocument() {},
};

// The review script hands over `resetReview`, `loadTree`, `draftDirty`
// (a function telling whether the text view holds unapplied edits) and
// `openDocument` (the whole document's text).
export function connectReview(hooks) {
  Object.assign(review, hooks);
}

function fileName(path) {
  return path.split(/[\\/]/).pop();
}

function showFile(id, path, tooltip = path) {
  $(id).textContent = fileName(path);
  $(id).parentElement.title = tooltip;
}

function renderHeadings(options) {
  showFile('local-name', options.Local);
  showFile('base-name', options.Base, 'Основа: ' + options.Base + '; результат: ' + options.Output);
  showFile('remote-name', options.Remote);
}

function markStep(id, current) {
  if (current) {
    $(id).setAttribute('aria-current', 'step');
  } else {
    $(id).removeAttribute('aria-current');
  }
}

function renderPhase(compared) {
  $('save-as').hidden = !compared;
  $('compare-toolbar').hidden = !compared;
  $('comparison-view').hidden = !compared;
  $('compare-title').hidden = !compared;
  $('rules-view').hidden = compared;
  $('go-compare').hidden = compared;
  markStep('step-rules', !compared);
  markStep('step-compare', compared);
  document.body.classList.toggle('comparing', compared);
}

function renderReadiness(state) {
  const ready = state.Report.Ready;
  $('readiness').textContent = ready
    ? 'Правила готовы'
    : state.AsText
      ? 'Объединение по строкам'
      : 'Требуется настройка';
  $('readiness').className = ready ? 'badge good' : 'badge warning';
  $('missing-count').textContent = String(state.Report.Missing);
  $('status').textContent = ready
    ? 'Все группы узлов подготовлены к сравнению'
    : 'До сравнения нужно настроить групп: ' + state.Report.Missing;
  $('go-compare').disabled = !ready || state.Options.Mode === 'rules';
  // Never a dead end: what no rule can tell apart may still merge by lines.
  $('go-text').hidden = ready || state.Options.Mode === 'rules' || state.Phase === 'compared';
}

export function render() {
  const state = page.state;
  const compared = state.Phase === 'compared';
  if (!compared) {
    review.resetReview();
  }
  // The root as the document writes it: its local name; the namespace goes
  // into the tool tip.
  $('root-name').textContent = state.Root.replace(/^\{[^}]*\}/, '');
  $('root-name').title = state.Root;
  $('rules-path').textContent = state.Options.Rules;
  $('rules-path').title = state.Options.Rules;
  renderHeadings(state.Options);
  renderPhase(compared);
  renderReadiness(state);
  renderGroups();
}

function canCompare() {
  const state = page.state;
  return state.Report.Ready && state.Options.Mode !== 'rules';
}

async function compareWhenReady() {
  if (!canCompare()) {
    return;
  }
  await preparing('Сопоставляем узлы и объединяем изменения…', async () => {
    if (page.state.Phase !== 'compared') {
      page.state = await api('compare', {});
    }
    setBusyMessage('Готовим дерево сравнения…');
    render();
    await review.loadTree();
  });
}

// The comparison of a document whose remaining groups merge by lines; where
// the lines conflict, the whole document's text opens at once.
export function compareAsText() {
  return action(() =>
    preparing('Объединяем документ по строкам…', async () => {
      page.state = await api('compare-text', {});
      setBusyMessage('Готовим дерево сравнения…');
      render();
      await review.loadTree();
      if (page.state.Conflicts) {
        await review.openDocument();
      }
    }),
  );
}

async function afterRuleSaved() {
  render();
  if (page.state.Report.Ready) {
    await compareWhenReady();
  } else {
    $('status').textContent = 'Правило сохранено. Осталось настроить групп: ' + page.state.Report.Missing;
  }
}

async function reloadRules(stayInRules) {
  page.state = await api('reload', {});
  deselectGroup();
  render();
  if (!stayInRules) {
    await compareWhenReady();
  }
}

function backToRules() {
  if (page.state.Decisions > 0 || review.draftDirty()) {
    const confirmed = window.confirm('Возврат к правилам сбросит решения узлов и неприменённый текст. Продолжить?');
    if (!confirmed) {
      return;
    }
  }
  action(() => preparing('Возвращаемся к правилам…', () => reloadRules(true)));
}

// After a save or a cancel the window closes; nothing on the page may start.
function finish() {
  page.finished = true;
  document.querySelectorAll('button, input, select').forEach((control) => (control.disabled = true));
}

const changedOnDisk = ' изменился на диске после открытия';
const outputChanged = 'файл результата изменился после запуска; сохранение отменено';

// The choice when an input changed on disk: read the files again, or, when
// the save found it, save what was built from the copy read at the start;
// the dialog says first which decisions rereading would lose.
function showChanged(message, saving) {
  const copy = saving ? 'Результат собран из версии' : 'Окно показывает версию';
  $('changed-text').textContent = message + '. ' + copy + ', прочитанной при открытии.';
  $('changed-loss').textContent = rereadLoss(page.state.Decisions);
  $('changed-keep').hidden = !saving;
  $('changed-dialog').showModal();
}

function rereadLoss(decisions) {
  const reread = '«Перечитать» прочитает файлы с диска заново и откроет их, как при запуске.';
  if (decisions === 0) {
    return reread;
  }
  return (
    reread +
    ' Решения по изменившимся узлам будут потеряны, остальные сохранятся (сейчас решений: ' +
    decisions +
    '); если новым файлам понадобятся новые правила, потеряются все. История отмены начнётся заново.'
  );
}

function rereadStatus(before, state) {
  const done = 'Файлы перечитаны с диска.';
  if (state.Phase === 'compared') {
    return before > 0 ? done + ' Сохранено решений: ' + state.Decisions + ' из ' + before + '.' : done;
  }
  const lost = before > 0 ? ' Решения сброшены: ' + before + '.' : '';
  const missing = state.Report.Ready ? '' : ' До сравнения нужно настроить групп: ' + state.Report.Missing;
  return done + lost + missing;
}

// Asked again on focus once the user chose to read the files again, even
// if that failed: a user who keeps the copy hears of the change next at the
// save.
let askOnFocus = true;

// The session reads base, local and remote again and opens what a new
// window would open on them, with the decisions that still apply.
function rereadFiles() {
  const before = page.state.Decisions;
  askOnFocus = true;
  return action(() =>
    preparing('Перечитываем файлы с диска…', async () => {
      page.state = await api('reread', {});
      review.resetReview();
      render();
      if (page.state.Phase === 'compared') {
        setBusyMessage('Готовим дерево сравнения…');
        await review.loadTree();
      } else {
        await compareWhenReady();
      }
      $('status').textContent = rereadStatus(before, page.state);
    }),
  );
}

function idle() {
  return page.state && !page.busy && !page.finished && !review.draftDirty() && !document.querySelector('dialog[open]');
}

// When the window regains focus the user may have edited an input
// elsewhere: the change is reported then rather than only at the save.
// Text not yet applied in the middle pane holds the question back, as
// rereading would drop it.
async function askIfChangedOnFocus() {
  if (!askOnFocus || !idle()) {
    return;
  }
  let changed;
  try {
    changed = (await api('changed')).Changed;
  } catch {
    // A check the user did not ask for: the save checks again and says why.
    return;
  }
  if (changed && askOnFocus && idle()) {
    askOnFocus = false;
    showChanged(changed + changedOnDisk, false);
  }
}

// keep: save although an input changed on disk after the session read it.
function saveResult(keep = false) {
  action(async () => {
    if (review.draftDirty()) {
      throw new Error('Сначала примените или отмените изменения в среднем окне.');
    }
    try {
      await preparing('Сохраняем результат…', () =>
        api('save', keep ? { Choice: 'merged', Keep: true } : { Choice: 'merged' }),
      );
    } catch (failure) {
      const options = page.state.Options;
      if (failure.message === outputChanged && options.Output === options.Local) {
        // The output is the local file, changed elsewhere: it is not
        // replaced, but it can be read again.
        showChanged(options.Local + changedOnDisk, false);
        return;
      }
      if (!failure.message.endsWith(changedOnDisk)) {
        throw failure;
      }
      showChanged(failure.message, true);
      return;
    }
    $('status').textContent = 'Результат сохранен. Окно закрывается.';
    finish();
  });
}

// "Сохранить как…": the result into a file the user names; an existing
// one is replaced only after asking.
function openSaveAs() {
  if (page.finished || review.draftDirty() || !page.state.CanSave) {
    error(review.draftDirty() ? 'Сначала примените или отмените изменения в среднем окне.' : 'неразрешенные конфликты');
    return;
  }
  $('save-as-path').value = page.state.Options.Output;
  $('save-as-error').hidden = true;
  $('save-as-dialog').showModal();
  $('save-as-path').select();
}

async function saveAs(replace = false) {
  const path = $('save-as-path').value.trim();
  try {
    await api('save', { Choice: 'merged', Path: path, Replace: replace });
  } catch (failure) {
    if (!replace && failure.message.startsWith('файл уже существует: ')) {
      if (window.confirm('Файл ' + path + ' уже существует. Заменить его?')) {
        await saveAs(true);
      }
      return;
    }
    $('save-as-error').textContent = failure.message;
    $('save-as-error').hidden = false;
    return;
  }
  $('save-as-dialog').close();
  $('status').textContent = 'Результат сохранен. Окно закрывается.';
  finish();
}

// Not one of the guarded actions: the window must close even while a long
// action holds the page.
async function cancelSession() {
  if (page.finished) {
    return;
  }
  try {
    await api('cancel', {});
    finish();
  } catch (failure) {
    error(failure.message);
  }
}

// Work that closing would lose: decisions not yet saved, or text in the
// middle pane not yet applied.
function unsavedWork() {
  const state = page.state;
  return Boolean(state && state.Phase === 'compared' && !state.Saved && (state.Decisions > 0 || review.draftDirty()));
}

function unsavedText(canSave) {
  if (review.draftDirty()) {
    return 'В среднем окне есть неприменённый текст. Примените его, чтобы сохранить результат, или закройте без сохранения.';
  }
  if (!canSave) {
    return 'Решения по узлам не сохранены, а конфликты ещё остаются: сохранить результат пока нельзя.';
  }
  return 'Решения по узлам ещё не записаны в файл результата.';
}

// "Закрыть", the window's close button and Escape: closing with unsaved
// work asks first (save, discard or stay).
function requestClose() {
  if (page.finished || $('unsaved-dialog').open) {
    return;
  }
  if (!unsavedWork()) {
    cancelSession();
    return;
  }
  const canSave = page.state.CanSave && !review.draftDirty();
  $('unsaved-text').textContent = unsavedText(canSave);
  $('unsaved-save').disabled = !canSave;
  $('unsaved-dialog').showModal();
}

function answerUnsaved(answer) {
  $('unsaved-dialog').close();
  if (answer === 'discard') {
    cancelSession();
  } else if (answer === 'save') {
    saveResult();
  }
}

function saveOnShortcut(event) {
  const isS = event.code === 'KeyS' || event.key.toLowerCase() === 's';
  if ((event.ctrlKey || event.metaKey) && isS && !event.altKey && !event.shiftKey) {
    event.preventDefault();
    if (page.state?.Phase === 'compared' && !document.querySelector('dialog[open]')) {
      saveResult();
    }
  }
}

// The keys help: F1, or "?" where it is not typed into a field.
function helpOnKey(event) {
  const typing = event.target instanceof Element && event.target.closest('input, textarea, select, [contenteditable]');
  if (event.key === 'F1' || (event.key === '?' && !typing && !event.ctrlKey && !event.altKey)) {
    event.preventDefault();
    if (!document.querySelector('dialog[open]')) {
      $('keys-dialog').showModal();
    }
  }
}

function closeOnEscape(event) {
  const inDialog = event.target instanceof Element && event.target.closest('dialog');
  if (
    event.key === 'Escape' &&
    !event.defaultPrevented &&
    !event.isComposing &&
    !inDialog &&
    !document.querySelector('dialog[open]')
  ) {
    event.preventDefault();
    requestClose();
  }
}

function start() {
  initRulesStep(afterRuleSaved, compareAsText);
  $('reload-rules').addEventListener('click', () =>
    action(() => preparing('Перечитываем настройки…', () => reloadRules(false))),
  );
  $('go-compare').addEventListener('click', () => action(compareWhenReady));
  $('go-text').addEventListener('click', compareAsText);
  $('back-to-rules').addEventListener('click', backToRules);
  $('save-result').addEventListener('click', () => saveResult());
  $('close').addEventListener('click', requestClose);
  $('unsaved-cancel').addEventListener('click', () => answerUnsaved('cancel'));
  $('unsaved-discard').addEventListener('click', () => answerUnsaved('discard'));
  $('unsaved-save').addEventListener('click', () => answerUnsaved('save'));
  document.addEventListener('keydown', closeOnEscape);
  document.addEventListener('keydown', saveOnShortcut);
  document.addEventListener('keydown', helpOnKey);
  window.addEventListener('focus', askIfChangedOnFocus);
  $('keys-help').addEventListener('click', () => $('keys-dialog').showModal());
  $('changed-cancel').addEventListener('click', () => $('changed-dialog').close());
  $('save-as').addEventListener('click', openSaveAs);
  $('save-as-cancel').addEventListener('click', () => $('save-as-dialog').close());
  $('save-as-save').addEventListener('click', () => saveAs());
  $('save-as-path').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      saveAs();
    }
  });
  $('changed-keep').addEventListener('click', () => {
    $('changed-dialog').close();
    saveResult(true);
  });
  $('changed-reread').addEventListener('click', () => {
    $('changed-dialog').close();
    rereadFiles();
  });
  $('keys-close').addEventListener('click', () => $('keys-dialog').close());
  // The window hands its close button to the page once the page says so.
  window.tarnelRequestClose = requestClose;
  if (typeof window.tarnelEditorReady === 'function') {
    window.tarnelEditorReady();
  }
  action(() =>
    preparing('Читаем документы и проверяем правила…', async () => {
      page.state = await api('state');
      render();
      await compareWhenReady();
    }),
  ).finally(endStartup);
}

// Module scripts run before this event, so the review script has connected.
document.addEventListener('DOMContentLoaded', start);
