// The merge page's shared state, its error banner, the guard that runs one
// user action at a time, and the busy overlay over long actions.
import { $ } from './dom.js';
import { oneActionAtATime } from './one-action.js';

const actions = oneActionAtATime({ showError: error });

export const page = {
  state: null,
  // A user action is running.
  get busy() {
    return actions.running();
  },
  // Set once the session was saved or cancelled: the window is closing.
  finished: false,
};

const overlayRegions = ['context-bar', 'rules-view', 'comparison-view', 'footer'];

export function error(message) {
  const banner = $('error-banner');
  banner.textContent = message;
  banner.hidden = !message;
}

// Runs `work` unless another action is running or the window is closing. A
// failure leaves the page as it was and shows its message in the banner.
export async function action(work) {
  if (!page.finished) {
    await actions.run(work);
  }
}

function nextPaint() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

export function setBusyMessage(message) {
  $('busy-message').textContent = message;
}

// Covers the page with the busy overlay while `work` runs; what the overlay
// showed before is restored afterwards, so overlays may nest.
export async function preparing(message, work) {
  const overlay = $('busy');
  const title = $('busy-title');
  const hint = $('busy-hint');
  const before = {
    hidden: overlay.hidden,
    title: title.textContent,
    message: $('busy-message').textContent,
    hint: hint.textContent,
    inert: overlayRegions.map((id) => $(id).inert),
    busy: document.body.getAttribute('aria-busy'),
  };
  const compared = page.state && page.state.Phase === 'compared';
  title.textContent = compared ? 'Обновление результата' : 'Подготовка сравнения';
  hint.textContent = compared ? 'Дождитесь завершения операции' : 'Сравнение откроется автоматически';
  setBusyMessage(message);
  overlay.hidden = false;
  overlayRegions.forEach((id) => ($(id).inert = true));
  document.body.setAttribute('aria-busy', 'true');
  try {
    await nextPaint();
    await work();
  } finally {
    overlay.hidden = before.hidden;
    title.textContent = before.title;
    setBusyMessage(before.message);
    hint.textContent = before.hint;
    overlayRegions.forEach((id, index) => ($(id).inert = before.inert[index]));
    if (before.busy === null) {
      document.body.removeAttribute('aria-busy');
    } else {
      document.body.setAttribute('aria-busy', before.busy);
    }
  }
}

// The page opens covered until its first state is shown.
export function endStartup() {
  $('busy').hidden = true;
  overlayRegions.forEach((id) => ($(id).inert = false));
  document.body.removeAttribute('aria-busy');
}
