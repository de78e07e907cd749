// One user action at a time, for both pages: an action that starts while
// another runs is ignored, so that a double click sends one request.
// `showError` shows a failure's message and is cleared as an action starts;
// `begin` and `end` run around every action that runs, `end` also after a
// failure.
export function oneActionAtATime({ showError, begin = () => {}, end = () => {} }) {
  let running = false;
  // Tells whether `work` ran and succeeded.
  async function run(work) {
    if (running) {
      return false;
    }
    running = true;
    showError('');
    begin();
    try {
      await work();
      return true;
    } catch (failure) {
      showError(failure.message);
      return false;
    } finally {
      running = false;
      end();
    }
  }
  return { run, running: () => running };
}
