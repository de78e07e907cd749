// The standalone rules editor: edits the page's copy of the rules database
// and writes it back whole. Edits move from the visible form (`dirty`) into
// the copy (`staged`) and reach the disk only when the user saves.
import { api } from './api.js';
import { $, node } from './dom.js';
import { oneActionAtATime } from './one-action.js';
import { RULE_MODES, modeLabel, modeNote, offeredFieldList, takesFields } from './rule-modes.js';

const newRule = -1;
const newProfileDefault = -2;
const defaultNote =
  'Эта настройка применяется ко всем тегам данного корня, для которых не задано собственное правило. Изменение применяется ко всем таким элементам после сохранения файла.';
const ownRuleNote =
  'Собственное правило применяется к этому имени на любой глубине. Без него действует общая настройка «Все элементы».';
const knownNote =
  'У этого элемента нет собственной настройки. Сейчас действует «Все элементы». Изменение настройки создаст отдельное правило при сохранении файла.';
const originBadges = { imported: 'Импортировано', automatic: 'Создано автоматически' };

let state = null;
let profileIndex = 0;
let ruleIndex = newRule;
let activeKnown = null;
let dirty = false;
let staged = false;
let closing = false;
let pendingLeave = null;
let lastStatus = 'Загружено';

function unsaved() {
  return dirty || staged;
}

function profile() {
  return (state && state.Database.Profiles[profileIndex]) || null;
}

function profileDefaultIndex(shown) {
  return shown.Rules.findIndex((rule) => rule.Selector === '*');
}

function bracedName(known) {
  return '{' + (known.Namespace || '') + '}' + known.Name;
}

// Lists arrive as null when empty; the page edits them as arrays.
function normalised(received) {
  const database = received.Database;
  database.Profiles = database.Profiles || [];
  for (const shown of database.Profiles) {
    shown.Rules = shown.Rules || [];
    shown.KnownElements = shown.KnownElements || [];
    shown.Rules.forEach((rule) => (rule.Fields = rule.Fields || []));
  }
  return received;
}

function showError(message) {
  $('error-strip').textContent = message;
  $('error-strip').hidden = !message;
}

function updateStatus() {
  const count = state ? state.Database.Profiles.length : 0;
  const line = $('catalog-status');
  line.textContent = (unsaved() ? 'Не сохранено' : lastStatus) + ' · Профилей: ' + count;
  line.classList.toggle('unsaved', unsaved());
  $('save-file').disabled = !unsaved() || busy();
}

function setControlsDisabled(disabled) {
  document.querySelectorAll('button, input, select').forEach((control) => (control.disabled = disabled));
}

// One request and its follow-up at a time, with every control disabled.
const requests = oneActionAtATime({
  showError,
  begin: () => setControlsDisabled(true),
  end: () => {
    setControlsDisabled(false);
    disableWithoutProfile();
    updateStatus();
  },
});

function busy() {
  return requests.running();
}

// Tells whether the request succeeded.
function requestAction(work) {
  return requests.run(work);
}

function disableWithoutProfile() {
  $('add-rule').disabled = !profile();
  $('profile-select').disabled = !profile();
}

function profileLabel(shown) {
  return shown.Root + (shown.Namespace ? ' · ' + shown.Namespace : '');
}

function profileTooltip(shown) {
  if (shown.Namespace === '*') {
    return 'Любое пространство имён';
  }
  return shown.Namespace || 'Без пространства имён';
}

function renderProfiles() {
  const profiles = state.Database.Profiles;
  if (profileIndex < 0 || profileIndex >= profiles.length) {
    profileIndex = 0;
  }
  const select = $('profile-select');
  select.replaceChildren(
    ...profiles.map((shown, index) => {
      const option = node('option', null, profileLabel(shown));
      option.value = String(index);
      option.title = profileTooltip(shown);
      return option;
    }),
  );
  select.value = String(profileIndex);
  disableWithoutProfile();
  select.title = profiles.length ? profileTooltip(profiles[profileIndex]) : '';
}

function hasOwnRule(shown, known) {
  return shown.Rules.some((rule) => rule.Selector === bracedName(known) || rule.Selector === known.Name);
}

function withoutBraces(name) {
  return name.startsWith('{') && name.includes('}') ? name.slice(name.indexOf('}') + 1) : name;
}

function formShowsDefault() {
  const shown = profile();
  return (
    !$('rule-form').hidden &&
    !activeKnown &&
    (ruleIndex === newProfileDefault || (ruleIndex >= 0 && shown.Rules[ruleIndex]?.Selector === '*'))
  );
}

function listEntry(title, subtitle, current, open) {
  const button = node('button', 'rule-entry', node('span', 'rule-entry-title', title), node('small', null, subtitle));
  button.type = 'button';
  if (current) {
    button.setAttribute('aria-current', 'true');
  }
  button.addEventListener('click', () => navigate(open));
  return node('li', null, button);
}

function renderList() {
  const shown = profile();
  const search = $('rule-search').value.toLowerCase();
  const entries = [];
  if (shown) {
    const defaultIndex = profileDefaultIndex(shown);
    entries.push(
      listEntry('Все элементы', 'Общая настройка профиля', formShowsDefault(), () =>
        openRule(defaultIndex >= 0 ? defaultIndex : newProfileDefault),
      ),
    );
    shown.Rules.forEach((rule, index) => {
      const name = rule.Selector || rule.Path;
      if (rule.Selector !== '*' && name.toLowerCase().includes(search)) {
        const current = !$('rule-form').hidden && !activeKnown && ruleIndex === index;
        entries.push(listEntry(withoutBraces(name), 'Собственное правило', current, () => openRule(index)));
      }
    });
    for (const known of shown.KnownElements) {
      const text = (known.Name + ' ' + (known.Namespace || '')).toLowerCase();
      if (!hasOwnRule(shown, known) && text.includes(search)) {
        entries.push(
          listEntry(known.Name, 'Используется «Все элементы»', activeKnown === known, () => openKnown(known)),
        );
      }
    }
  }
  $('rule-list').replaceChildren(...entries);
}

function showView(id) {
  for (const view of ['empty-view', 'profile-form', 'rule-form']) {
    $(view).hidden = view !== id;
  }
}

function renderEmptyView() {
  const shown = profile();
  if (!shown) {
    $('empty-title').textContent = 'Создайте профиль XML';
    $('empty-text').textContent = 'Укажите имя корневого элемента и его пространство имен.';
    $('empty-more').textContent = 'Затем добавьте правила соответствия узлов.';
    showView('empty-view');
  } else if (shown.Rules.length === 0) {
    $('empty-title').textContent = 'Добавьте первое правило';
    $('empty-text').textContent = 'Укажите имя элемента: правило будет действовать на любой глубине в этом профиле.';
    $('empty-more').textContent = '';
    showView('empty-view');
  } else {
    showView(null);
  }
}

function render() {
  $('rules-path').textContent = state.Options.Rules;
  $('rules-path').title = state.Options.Rules;
  renderProfiles();
  activeKnown = null;
  renderEmptyView();
  renderList();
  updateStatus();
}

function openFirstRule() {
  const shown = profile();
  if (shown && shown.Rules.length > 0) {
    openRule(0);
  }
}

// Suggestions for field names: the known element shown, or all of the profile.
function renderSuggestions() {
  const shown = profile();
  const sources = activeKnown ? [activeKnown] : (shown && shown.KnownElements) || [];
  // A mode without fields suggests attribute names, for when it changes.
  const list = offeredFieldList($('rule-mode').value) ?? 'Attributes';
  const names = new Set();
  sources.forEach((known) => (known[list] || []).forEach((field) => names.add(field.Name)));
  $('field-suggestions').replaceChildren(
    ...[...names].sort().map((name) => {
      const option = node('option');
      option.value = name;
      return option;
    }),
  );
}

function renderModeParts() {
  const mode = $('rule-mode').value;
  const withoutFields = !takesFields(mode);
  $('field-section').hidden = withoutFields;
  // Hidden field names must not stop the form's own check.
  document.querySelectorAll('.field-name-input').forEach((input) => (input.required = !withoutFields));
  const hint = $('mode-hint');
  hint.hidden = !withoutFields;
  hint.textContent = modeNote(mode);
  renderSuggestions();
}

function addFieldRow(field) {
  const row = $('field-row-template').content.firstElementChild.cloneNode(true);
  row.querySelector('.field-name-input').value = (field && field.Name) || '';
  row.querySelector('.field-namespace-input').value = (field && field.Namespace) || '';
  row.querySelector('.field-lexical').checked = Boolean(field && field.Lexical);
  row.querySelector('.field-trim').checked = Boolean(field && field.TrimSpace);
  row.querySelector('.field-remove').addEventListener('click', () => {
    row.remove();
    markDirty();
  });
  $('field-rows').append(row);
  return row;
}

function originBadge(rule, existing) {
  if (!existing) {
    return '';
  }
  return originBadges[rule.Origin] || 'Задано вручную';
}

// Fills the rule form; `view` says what the form shows.
function fillRuleForm(rule, view) {
  const shown = profile();
  const hasDefault = profileDefaultIndex(shown) >= 0;
  $('rule-title').textContent = view.title;
  $('rule-note').textContent = view.note;
  $('origin-badge').textContent = view.badge;
  $('origin-badge').hidden = !view.badge;
  $('name-row').hidden = view.isDefault;
  $('rule-name').required = !view.isDefault;
  $('rule-name').value = (rule && (rule.Selector || rule.Path)) || '';
  $('rule-mode').value = (rule && rule.Mode) || 'attribute';
  $('rule-order').value = (rule && rule.Order) || (hasDefault ? 'default' : 'significant');
  $('rule-order').querySelector('option[value="default"]').hidden = view.isDefault;
  $('rule-trim').checked = Boolean(rule && rule.TrimSpace);
  $('rule-inherit').checked = !(rule && rule.NoInherit);
  $('delete-rule').hidden = !view.deletable;
  $('field-rows').replaceChildren();
  const fields = (rule && rule.Fields) || [];
  (fields.length ? fields : [null]).forEach(addFieldRow);
  showView('rule-form');
  renderModeParts();
  dirty = false;
  renderList();
  updateStatus();
}

function openRule(index) {
  const shown = profile();
  ruleIndex = index;
  activeKnown = null;
  const isDefault = index === newProfileDefault || (index >= 0 && shown.Rules[index].Selector === '*');
  const rule =
    index === newProfileDefault
      ? { Selector: '*', Mode: 'auto', Order: 'significant', Fields: [] }
      : shown.Rules[index] || null;
  const existing = index >= 0;
  fillRuleForm(rule, {
    title: isDefault ? 'Все элементы' : existing ? 'Редактирование правила' : 'Новое правило',
    note: isDefault ? defaultNote : ownRuleNote,
    badge: originBadge(rule, existing),
    isDefault,
    deletable: existing && !isDefault,
  });
}

function openKnown(known) {
  const shown = profile();
  const profileDefault = shown.Rules[profileDefaultIndex(shown)] || {};
  const draft = {
    Selector: bracedName(known),
    Path: '',
    Mode: profileDefault.Mode || 'attribute',
    Fields: profileDefault.Fields || [],
    TrimSpace: Boolean(profileDefault.TrimSpace),
    NoInherit: true,
    Order: 'default',
  };
  ruleIndex = newRule;
  fillRuleForm(draft, {
    title: known.Name,
    note: knownNote,
    badge: 'Общая настройка',
    isDefault: false,
    deletable: false,
  });
  activeKnown = known;
  renderSuggestions();
  renderList();
}

function openNewRule() {
  ruleIndex = newRule;
  activeKnown = null;
  fillRuleForm(null, { title: 'Новое правило', note: ownRuleNote, badge: '', isDefault: false, deletable: false });
  $('rule-name').focus();
}

function openProfileForm() {
  $('profile-root').value = '';
  $('profile-namespace').value = '';
  activeKnown = null;
  showView('profile-form');
  dirty = false;
  renderList();
  updateStatus();
  $('profile-root').focus();
}

function stageProfile() {
  const root = $('profile-root').value.trim();
  const namespace = $('profile-namespace').value.trim();
  if (!root) {
    throw new Error('Укажите имя корневого элемента.');
  }
  const profiles = state.Database.Profiles;
  if (profiles.some((shown) => shown.Root === root && (shown.Namespace || '') === namespace)) {
    throw new Error('Такой профиль уже существует.');
  }
  const profileDefault = {
    Path: '',
    Selector: '*',
    TrimSpace: false,
    NoInherit: false,
    AllowDeleteAdd: false,
    Mode: 'auto',
    Order: 'significant',
    Origin: 'manual',
    Fields: [],
  };
  profiles.push({ Root: root, Namespace: namespace, Rules: [profileDefault], KnownElements: [] });
  profileIndex = profiles.length - 1;
  ruleIndex = 0;
}

function formFields(mode) {
  if (!takesFields(mode)) {
    return [];
  }
  return [...document.querySelectorAll('#field-rows .field-row')].map((row) => ({
    Name: row.querySelector('.field-name-input').value.trim(),
    Namespace: row.querySelector('.field-namespace-input').value.trim(),
    Lexical: row.querySelector('.field-lexical').checked,
    TrimSpace: row.querySelector('.field-trim').checked,
  }));
}

function stageRule() {
  const shown = profile();
  const isDefault = $('name-row').hidden;
  const name = isDefault ? '*' : $('rule-name').value.trim();
  const mode = $('rule-mode').value;
  const fields = formFields(mode);
  const needsFields = takesFields(mode);
  if (!name || (needsFields && (fields.length === 0 || fields.some((field) => !field.Name)))) {
    throw new Error('Укажите имя элемента и хотя бы одно поле ключа.');
  }
  if (mode === 'auto' && name !== '*') {
    throw new Error('Автоматический способ доступен только для «Все элементы».');
  }
  const replaced = ruleIndex >= 0 ? shown.Rules[ruleIndex] : null;
  const isPath = name.startsWith('/');
  const rule = {
    Path: isPath ? name : '',
    Selector: isPath ? '' : name,
    TrimSpace: $('rule-trim').checked,
    NoInherit: true,
    AllowDeleteAdd: Boolean(replaced && replaced.AllowDeleteAdd),
    Mode: mode,
    Order: $('rule-order').value,
    Origin: 'manual',
    Fields: fields,
  };
  if (shown.Rules.some((other, index) => index !== ruleIndex && (other.Selector || other.Path) === name)) {
    throw new Error('Правило для этого элемента уже существует.');
  }
  if (replaced) {
    shown.Rules[ruleIndex] = rule;
  } else {
    shown.Rules.push(rule);
    ruleIndex = shown.Rules.length - 1;
  }
}

// Moves the visible form into the page's copy of the database; tells whether
// the page may go on (nothing to stage counts as success).
function stage() {
  if (!dirty) {
    return true;
  }
  const form = $('profile-form').hidden ? $('rule-form') : $('profile-form');
  if (!form.reportValidity()) {
    return false;
  }
  try {
    if (form.id === 'profile-form') {
      stageProfile();
    } else {
      stageRule();
    }
  } catch (failure) {
    showError(failure.message);
    return false;
  }
  state.Database.Version = 2;
  dirty = false;
  staged = true;
  activeKnown = null;
  showError('');
  updateStatus();
  return true;
}

function markDirty() {
  dirty = true;
  updateStatus();
}

function navigate(open) {
  if (busy() || !stage()) {
    return;
  }
  open();
}

async function saveFile() {
  if (busy() || !unsaved() || !stage()) {
    return false;
  }
  return requestAction(async () => {
    const answer = await api('database', { Database: state.Database, Revision: state.Revision });
    state = normalised(answer);
    dirty = false;
    staged = false;
    lastStatus = 'Сохранено';
    const reopened = ruleIndex;
    render();
    if (profile() && reopened >= 0 && reopened < profile().Rules.length) {
      openRule(reopened);
    }
  });
}

function reloadFromDisk() {
  return requestAction(async () => {
    state = normalised(await api('reload', {}));
    dirty = false;
    staged = false;
    lastStatus = 'Загружено';
    render();
    openFirstRule();
  });
}

// Runs `leave` at once when nothing is unsaved; otherwise asks first.
function guardLeave(leave) {
  if (!unsaved()) {
    leave();
    return;
  }
  if (busy() || pendingLeave) {
    return;
  }
  pendingLeave = leave;
  $('unsaved-dialog').showModal();
}

function answerUnsaved(answer) {
  const leave = pendingLeave;
  pendingLeave = null;
  $('unsaved-dialog').close();
  if (answer === 'discard') {
    leave();
  } else if (answer === 'save') {
    saveFile().then((saved) => saved && leave());
  }
}

function requestClose() {
  if (busy() || closing) {
    return;
  }
  guardLeave(async () => {
    closing = true;
    const cancelled = await requestAction(() => api('cancel', {}));
    if (!cancelled) {
      closing = false;
    }
  });
}

function changeProfile() {
  const select = $('profile-select');
  if (busy() || !stage()) {
    select.value = String(profileIndex);
    disableWithoutProfile();
    return;
  }
  profileIndex = Number(select.value);
  render();
  openFirstRule();
}

function submitProfile(event) {
  event.preventDefault();
  dirty = true;
  if (stage()) {
    render();
    openRule(ruleIndex);
  }
}

function confirmDelete() {
  $('delete-dialog').close();
  profile().Rules.splice(ruleIndex, 1);
  dirty = false;
  staged = true;
  render();
  openFirstRule();
}

function saveOnShortcut(event) {
  const isS = event.code === 'KeyS' || event.key.toLowerCase() === 's';
  if ((event.ctrlKey || event.metaKey) && isS && !event.altKey) {
    event.preventDefault();
    saveFile();
  }
}

function modeOption(mode) {
  const option = node('option', null, modeLabel(mode, true));
  option.value = mode;
  return option;
}

function wireEvents() {
  $('rule-mode').replaceChildren(...RULE_MODES.map(modeOption));
  $('save-file').addEventListener('click', saveFile);
  $('reload-file').addEventListener('click', () => guardLeave(reloadFromDisk));
  $('close').addEventListener('click', requestClose);
  $('add-profile').addEventListener('click', () => navigate(openProfileForm));
  $('add-rule').addEventListener('click', () => navigate(openNewRule));
  $('profile-select').addEventListener('change', changeProfile);
  $('rule-search').addEventListener('input', renderList);
  $('add-field').addEventListener('click', () => {
    addFieldRow(null).querySelector('input').focus();
    renderModeParts();
    markDirty();
  });
  for (const form of [$('profile-form'), $('rule-form')]) {
    form.addEventListener('input', markDirty);
  }
  $('rule-mode').addEventListener('change', renderModeParts);
  $('profile-form').addEventListener('submit', submitProfile);
  $('rule-form').addEventListener('submit', (event) => {
    event.preventDefault();
    saveFile();
  });
  $('delete-rule').addEventListener('click', () => $('delete-dialog').showModal());
  $('delete-cancel').addEventListener('click', () => $('delete-dialog').close());
  $('delete-confirm').addEventListener('click', confirmDelete);
  $('unsaved-cancel').addEventListener('click', () => answerUnsaved('cancel'));
  $('unsaved-discard').addEventListener('click', () => answerUnsaved('discard'));
  $('unsaved-save').addEventListener('click', () => answerUnsaved('save'));
  $('unsaved-dialog').addEventListener('cancel', () => (pendingLeave = null));
  document.addEventListener('keydown', saveOnShortcut);
  window.addEventListener('beforeunload', (event) => {
    if (unsaved() && !closing) {
      event.preventDefault();
      event.returnValue = '';
    }
  });
}

// The window asks through this when the user closes it.
window.tarnelRequestClose = requestClose;

wireEvents();
if (typeof window.tarnelEditorReady === 'function') {
  window.tarnelEditorReady();
}
requestAction(async () => {
  state = normalised(await api('state'));
  render();
  openFirstRule();
});
