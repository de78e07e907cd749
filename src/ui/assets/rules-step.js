// Step 01 of the merge page: the groups of repeated elements from the
// readiness report, and the editor that tries a rule on a group's elements
// and saves it into the rules file.
import { api } from './api.js';
import { $, node } from './dom.js';
import { page, action, preparing, error } from './page.js';
import { keyProblemText } from './words.js';
import { SIDE_NAMES } from './sides.js';
import { learnPrefixes, writtenName, writtenPath, shortPath } from './names.js';
import { GROUP_MODES, modeHelp, modeLabel, offeredFieldList, takesFields } from './rule-modes.js';

const firstHint =
  'Проверка выполняется для всех элементов этого имени на любой глубине, включая не показанные в примерах.';
const changedHint = 'Правило изменено. Проверьте ключи перед сохранением.';
const samplesPerSide = 4;

const editor = {
  selectedPath: null,
  mode: 'attribute',
  checked: new Set(),
  valid: false,
  sampleRequest: 0,
  previewRequest: 0,
};
let groupSettled = () => {};

function groups() {
  return (page.state && page.state.Report && page.state.Report.Groups) || [];
}

function selectedGroup() {
  return groups().find((group) => group.Path === editor.selectedPath) || null;
}

function fieldKey(field) {
  return JSON.stringify([field.Namespace || '', field.Name]);
}

function plainName(name) {
  return writtenName(name);
}

function listedGroups() {
  const onlyMissing = $('only-missing').checked;
  const search = $('group-search').value.toLowerCase();
  return groups().filter(
    (group) =>
      (!onlyMissing || group.Status === 'missing') && (group.Path + ' ' + group.Name).toLowerCase().includes(search),
  );
}

function groupNote(group) {
  if (group.Status === 'missing') {
    return 'Нужно правило';
  }
  if (group.Status === 'structural') {
    return 'По структуре';
  }
  if (group.Status === 'content') {
    return 'По содержимому';
  }
  return group.InheritedFrom ? 'Унаследовано' : 'Правило задано';
}

function groupEntry(group) {
  const button = node(
    'button',
    'group-entry',
    node('span', group.Status === 'missing' ? 'dot missing' : 'dot'),
    node('span', 'group-name', group.Name),
    node('small', 'group-note', groupNote(group)),
  );
  button.type = 'button';
  button.title = writtenPath(group.Path) + '\n' + group.Path;
  if (group.Path === editor.selectedPath) {
    button.setAttribute('aria-current', 'true');
  }
  button.addEventListener('click', () => selectGroup(group));
  return node('li', null, button);
}

// Redraws the list; keeps the group being edited when it is still listed.
export function renderGroups() {
  learnPrefixes(groups());
  const listed = listedGroups();
  if (!listed.some((group) => group.Path === editor.selectedPath)) {
    if (listed.length > 0) {
      selectGroup(listed[0]);
      return;
    }
    editor.selectedPath = null;
  }
  $('group-list').replaceChildren(...listed.map(groupEntry));
  const ready = Boolean(page.state && page.state.Report && page.state.Report.Ready);
  $('group-editor').hidden = editor.selectedPath === null;
  $('empty-notice').hidden = editor.selectedPath !== null;
  $('empty-title').textContent = ready ? 'Правил достаточно' : 'Нет узлов по этому фильтру';
}

export function deselectGroup() {
  editor.selectedPath = null;
}

function statusBadge(group) {
  if (group.Status === 'missing') {
    return ['Нужна настройка', 'badge warning'];
  }
  if (group.Status === 'structural') {
    return ['Однозначная структура', 'badge'];
  }
  if (group.Status === 'content') {
    return ['По содержимому и порядку', 'badge'];
  }
  return ['Правило готово', 'badge good'];
}

// A check's message in the interface's words, its element path as the
// document writes it.
function spoken(message) {
  const text = keyProblemText(message);
  const at = /^(\/\S*?): /.exec(text);
  return at ? shortPath(writtenPath(at[1])) + text.slice(at[1].length) : text;
}

function explanation(group) {
  let text = group.Message ? spoken(group.Message) : 'Правило действует для этого имени элемента на любой глубине.';
  if (group.InheritedFrom) {
    text +=
      ' Настройка унаследована от ' + group.InheritedFrom + '. Сохранение создаст собственное правило этого узла.';
  }
  return text;
}

function selectGroup(group) {
  const rule = group.Rule;
  editor.selectedPath = group.Path;
  editor.valid = false;
  editor.previewRequest += 1;
  editor.checked = new Set(((rule && rule.Fields) || []).map(fieldKey));
  editor.mode = rule && GROUP_MODES.includes(rule.Mode) ? rule.Mode : 'attribute';

  $('group-name').textContent = plainName(group.Name);
  $('group-path').textContent = shortPath(writtenPath(group.Path));
  $('group-path').title = group.Path;
  const [badgeText, badgeClass] = statusBadge(group);
  $('group-badge').textContent = badgeText;
  $('group-badge').className = badgeClass;
  $('group-explanation').textContent = explanation(group);
  $('group-explanation').classList.toggle('warning', group.Status === 'missing');
  $('text-way').hidden = group.Status !== 'missing' || page.state.Options.Mode === 'rules';
  $('order').value = (rule && (rule.ConfiguredOrder || rule.Order)) || 'significant';
  clearPreview(firstHint);
  renderModes();
  renderGroups();
  loadSamples(group);
}

function offeredFields(group) {
  const list = offeredFieldList(editor.mode);
  return (list && group[list]) || [];
}

function fieldChoice(field) {
  const box = node('input');
  box.type = 'checkbox';
  box.checked = editor.checked.has(fieldKey(field));
  box.addEventListener('change', () => {
    if (box.checked) {
      editor.checked.add(fieldKey(field));
    } else {
      editor.checked.delete(fieldKey(field));
    }
    invalidate();
  });
  return node(
    'label',
    'field-choice',
    box,
    node('span', 'field-name', field.Name),
    field.Namespace ? node('small', 'field-namespace', field.Namespace) : null,
  );
}

function renderModes() {
  const group = selectedGroup();
  const isRoot = group.IsRoot;
  $('mode-buttons').hidden = isRoot;
  $('mode-title').textContent = isRoot ? 'Порядок элементов корня' : 'Как определить один и тот же узел?';
  $('mode-help').textContent = isRoot
    ? 'Корень уже определен именем и пространством имен. Здесь можно задать значимость порядка его дочерних элементов.'
    : modeHelp(editor.mode);
  for (const button of $('mode-buttons').querySelectorAll('button')) {
    button.setAttribute('aria-pressed', String(button.dataset.mode === editor.mode));
  }
  const fields = isRoot ? [] : offeredFields(group);
  const wantsFields = !isRoot && takesFields(editor.mode);
  if (wantsFields && fields.length === 0) {
    $('field-list').replaceChildren(node('p', 'help', 'Подходящих полей в примерах нет.'));
  } else {
    $('field-list').replaceChildren(...fields.map(fieldChoice));
  }
}

function modeButton(mode) {
  const button = node('button', null, modeLabel(mode));
  button.type = 'button';
  button.dataset.mode = mode;
  button.addEventListener('click', () => chooseMode(mode));
  return button;
}

function chooseMode(mode) {
  if (mode === editor.mode) {
    return;
  }
  editor.mode = mode;
  editor.checked.clear();
  invalidate();
  renderModes();
}

function clearPreview(hint) {
  $('preview-rows').replaceChildren();
  $('preview-table').hidden = true;
  $('preview-hint').textContent = hint;
  $('preview-hint').classList.remove('good', 'bad');
  $('save-rule').disabled = true;
}

// Any change of the draft needs a new check before it can be saved.
function invalidate() {
  editor.valid = false;
  editor.previewRequest += 1;
  clearPreview(changedHint);
}

function draftFields(group, rule) {
  const existing = new Map(((rule && rule.Fields) || []).map((field) => [fieldKey(field), field]));
  return offeredFields(group)
    .filter((field) => editor.checked.has(fieldKey(field)))
    .map((field) => ({
      Name: field.Name,
      Namespace: field.Namespace || '',
      Lexical: false,
      TrimSpace: Boolean(existing.get(fieldKey(field))?.TrimSpace),
    }));
}

// A path rule of the group itself outranks any selector rule for its name, so
// a new rule takes its place instead of being saved beside it unseen.
function heldByOwnPathRule(group) {
  const rule = group.Rule;
  return Boolean(rule && !rule.Selector && rule.Path === group.Path);
}

function draftRule() {
  const group = selectedGroup();
  const rule = group.Rule;
  const draft = {
    Path: group.Path,
    Selector: heldByOwnPathRule(group) ? '' : group.Selector,
    TrimSpace: Boolean(rule && rule.TrimSpace),
    NoInherit: false,
    AllowDeleteAdd: false,
    Mode: editor.mode,
    Order: $('order').value,
    Origin: 'manual',
    Fields: [],
  };
  if (group.IsRoot) {
    draft.Mode = !rule || rule.Mode === 'auto' ? 'text' : rule.Mode;
    draft.Fields = (rule && rule.Fields) || [];
  } else {
    draft.AllowDeleteAdd = Boolean(rule && rule.AllowDeleteAdd);
    if (takesFields(editor.mode)) {
      draft.Fields = draftFields(group, rule);
    }
  }
  return draft;
}

// A value without the line breaks and indentation that only lay it out.
function trimmed(value) {
  return value.trim().replace(/\s*\n\s*/g, ' ');
}

function sampleLines(sample) {
  const lines = [];
  for (const [name, value] of Object.entries(sample.Attributes || {})) {
    lines.push('@' + plainName(name) + ' = ' + JSON.stringify(value));
  }
  for (const [name, value] of Object.entries(sample.Elements || {})) {
    lines.push(plainName(name) + ' = ' + JSON.stringify(trimmed(value)));
  }
  // The white space between child elements is not worth a line.
  if (sample.Text && sample.Text.trim()) {
    lines.push('text = ' + JSON.stringify(trimmed(sample.Text)));
  }
  return lines.length > 0 ? lines : ['(пустой узел)'];
}

function sampleColumn(side, samples) {
  const shown = samples.filter((sample) => sample.Side === side).slice(0, samplesPerSide);
  return node(
    'div',
    'sample-column',
    node('h4', null, side.toUpperCase()),
    ...shown.map((sample) => node('pre', 'sample', sampleLines(sample).join('\n'))),
  );
}

async function loadSamples(group) {
  const request = ++editor.sampleRequest;
  $('samples').replaceChildren(node('p', 'help', 'Загрузка примеров…'));
  try {
    const samples = (await api('samples?path=' + encodeURIComponent(group.Path))) || [];
    if (request === editor.sampleRequest) {
      $('samples').replaceChildren(...SIDE_NAMES.map((side) => sampleColumn(side, samples)));
    }
  } catch (failure) {
    if (request === editor.sampleRequest) {
      $('samples').replaceChildren();
      error(failure.message);
    }
  }
}

function keyCheck(row) {
  if (row.Error) {
    return 'Нет значения';
  }
  return row.Duplicate ? 'Повторяется' : 'Уникален';
}

function keyRow(row) {
  return node(
    'tr',
    row.Error || row.Duplicate ? 'bad' : null,
    node('td', null, row.Side + ' / ' + row.Group),
    node('td', null, String(row.Index)),
    node('td', 'key', row.Error ? spoken(row.Error) : row.Key),
    node('td', null, keyCheck(row)),
  );
}

function previewRule() {
  return action(async () => {
    const request = ++editor.previewRequest;
    const preview = await api('preview', draftRule());
    if (request !== editor.previewRequest) {
      return;
    }
    editor.valid = preview.Valid;
    $('save-rule').disabled = !preview.Valid;
    const hint = $('preview-hint');
    hint.textContent = preview.Valid ? 'Ключи подходят. Проверено узлов: ' + preview.Total + '.' : preview.Error;
    hint.classList.toggle('good', preview.Valid);
    hint.classList.toggle('bad', !preview.Valid);
    $('preview-rows').replaceChildren(...(preview.Rows || []).map(keyRow));
    $('preview-table').hidden = (preview.Rows || []).length === 0;
  });
}

function saveRule() {
  return action(async () => {
    if (!editor.valid) {
      return;
    }
    await preparing('Сохраняем правило и проверяем документы…', async () => {
      page.state = await api('rule', { Rule: draftRule(), Revision: page.state.Revision });
      deselectGroup();
      await groupSettled('Правило сохранено');
    });
  });
}

// The group without a rule is matched by its elements' content and order,
// for this comparison only.
function matchByContent() {
  return action(async () => {
    const path = editor.selectedPath;
    await preparing('Проверяем документы…', async () => {
      page.state = await api('match-by-content', { Path: path });
      deselectGroup();
      await groupSettled('Группа сопоставляется по содержимому и порядку');
    });
  });
}

// `onGroupSettled(done)` runs after a saved rule or the choice to match by
// content replaced the page's state, `done` saying which; `onMergeAsText`
// when the user lets a group without a rule merge by lines.
export function initRulesStep(onGroupSettled, onMergeAsText) {
  groupSettled = onGroupSettled;
  $('match-by-content').addEventListener('click', matchByContent);
  $('merge-as-text').addEventListener('click', onMergeAsText);
  $('only-missing').addEventListener('change', renderGroups);
  $('group-search').addEventListener('input', renderGroups);
  $('mode-buttons').replaceChildren(...GROUP_MODES.map(modeButton));
  $('order').addEventListener('change', invalidate);
  $('preview').addEventListener('click', previewRule);
  $('save-rule').addEventListener('click', saveRule);
}
