// Theme and sidebar width, shared by both pages. The server already wrote the
// stored theme into the root element, so the page opens in it before any
// script runs; this script reads the stored width, switches the theme and
// keeps the user's choices through /api/settings.
import { api } from './api.js';

const minWidth = 220;
const maxWidth = 720;
const defaultWidth = 320;
// The workspace beside the panel keeps at least this much of the view.
const workspaceReserve = 448;
const keyStep = 16;
const keyStepLarge = 64;
const saveFailure = 'Не удалось сохранить настройки интерфейса';

const root = document.documentElement;
let preferredWidth = defaultWidth;
let revision = 0;
let queue = Promise.resolve();
let drag = null;

const themeButton = document.getElementById('theme-toggle');
const splitter = document.getElementById('splitter');
const splitLayout = document.querySelector('[data-split-layout]');
const notice = createNotice();

function createNotice() {
  const element = document.createElement('div');
  element.className = 'appearance-notice';
  element.setAttribute('role', 'alert');
  element.hidden = true;
  document.body.append(element);
  return element;
}

function showNotice(message) {
  notice.textContent = message;
  notice.hidden = !message;
}

function currentTheme() {
  return root.dataset.theme === 'dark' ? 'dark' : 'light';
}

function applyTheme(theme) {
  root.dataset.theme = theme;
  if (!themeButton) {
    return;
  }
  const dark = theme === 'dark';
  const label = dark ? 'Включить светлую тему' : 'Включить тёмную тему';
  themeButton.setAttribute('aria-pressed', String(dark));
  themeButton.setAttribute('aria-label', label);
  themeButton.title = label;
}

// The largest panel the current window allows.
function widthLimit() {
  const viewWidth = (splitLayout && splitLayout.clientWidth) || window.innerWidth;
  return Math.min(maxWidth, Math.max(minWidth, viewWidth - workspaceReserve));
}

function applyWidth(width) {
  const limit = widthLimit();
  const applied = Math.min(limit, Math.max(minWidth, Math.round(width)));
  root.style.setProperty('--sidebar-width', applied + 'px');
  if (splitter) {
    splitter.setAttribute('aria-valuenow', String(applied));
    splitter.setAttribute('aria-valuemax', String(limit));
  }
  return applied;
}

// Saves go out one at a time, in the order of the user's actions; the page
// keeps showing the choice even when a save fails.
function save(patch) {
  revision += 1;
  queue = queue
    .then(() => api('settings', patch, saveFailure))
    .then(
      () => showNotice(''),
      (failure) => showNotice(failure.message),
    );
}

function chooseWidth(width) {
  preferredWidth = applyWidth(width);
  save({ SidebarWidth: preferredWidth });
}

function toggleTheme() {
  const theme = currentTheme() === 'dark' ? 'light' : 'dark';
  applyTheme(theme);
  save({ Theme: theme });
}

function startDrag(event) {
  if (event.button !== 0) {
    return;
  }
  event.preventDefault();
  const width = applyWidth(preferredWidth);
  drag = { pointer: event.pointerId, startX: event.clientX, startWidth: width, before: preferredWidth };
  splitter.setPointerCapture(event.pointerId);
  splitter.focus();
  root.classList.add('resizing');
}

function moveDrag(event) {
  if (drag && event.pointerId === drag.pointer) {
    applyWidth(drag.startWidth + event.clientX - drag.startX);
  }
}

function endDrag(saveWidth) {
  if (!drag) {
    return;
  }
  const before = drag.before;
  drag = null;
  root.classList.remove('resizing');
  if (saveWidth) {
    chooseWidth(Number(splitter.getAttribute('aria-valuenow')));
  } else {
    preferredWidth = applyWidth(before);
  }
}

function resizeByKey(event) {
  const current = Number(splitter.getAttribute('aria-valuenow'));
  const step = event.shiftKey ? keyStepLarge : keyStep;
  const targets = {
    ArrowLeft: current - step,
    ArrowRight: current + step,
    Home: minWidth,
    End: widthLimit(),
  };
  if (!(event.key in targets)) {
    return;
  }
  event.preventDefault();
  chooseWidth(targets[event.key]);
}

async function readStoredPreferences() {
  const startRevision = revision;
  try {
    const stored = await api('settings');
    if (revision === startRevision) {
      applyTheme(stored.Theme);
      preferredWidth = applyWidth(stored.SidebarWidth);
    }
  } catch (failure) {
    showNotice(failure.message);
  }
}

applyTheme(currentTheme());
applyWidth(defaultWidth);
if (themeButton) {
  themeButton.addEventListener('click', toggleTheme);
}
if (splitter) {
  splitter.setAttribute('aria-valuemin', String(minWidth));
  splitter.addEventListener('pointerdown', startDrag);
  splitter.addEventListener('pointermove', moveDrag);
  splitter.addEventListener('pointerup', (event) => {
    if (drag && event.pointerId === drag.pointer) {
      endDrag(true);
    }
  });
  splitter.addEventListener('pointercancel', () => endDrag(false));
  splitter.addEventListener('lostpointercapture', () => endDrag(true));
  splitter.addEventListener('keydown', resizeByKey);
  splitter.addEventListener('dblclick', () => chooseWidth(defaultWidth));
}
window.addEventListener('resize', () => applyWidth(preferredWidth));
readStoredPreferences();
