// Driven by bench/text_review.sh: opens the merge page on the generated
// document in headless Chromium, opens the whole document's text view and
// types into its result pane; prints the page's figures.
//   node text_review_bench.mjs UI_HOST FOLDER
import { launchBrowser, startHost } from './page_host.mjs';

const [uiHost, folder] = process.argv.slice(2);
const rounds = 3;
const keystrokes = 15;

// Runs in the page: the time from `start` until the page's action is over
// (opening a node shows no busy overlay) and a frame was drawn.
async function settledAfter(start) {
  const { page } = await import('/page.js');
  return new Promise((resolve) => {
    const check = () => {
      if (!page.busy) {
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
      } else {
        requestAnimationFrame(check);
      }
    };
    check();
  });
}

// Runs in the page: focuses the first result text area shown in the pane,
// with the caret at the start of its first line in view.
function focusVisibleResult() {
  const pane = document.getElementById('pane-result');
  const box = pane.getBoundingClientRect();
  for (const area of pane.querySelectorAll('textarea')) {
    const { top, bottom } = area.getBoundingClientRect();
    if (bottom > box.top + 40 && top < box.bottom - 40) {
      const line = Math.max(0, Math.ceil((box.top - top) / 18));
      const caret = area.value
        .split('\n')
        .slice(0, line)
        .reduce((sum, text) => sum + text.length + 1, 0);
      area.focus({ preventScroll: true });
      area.setSelectionRange(caret, caret);
      return true;
    }
  }
  return false;
}

// Each keystroke timed in the page from its keydown until a frame was drawn.
async function typeTimed(page) {
  await page.evaluate(() => {
    window.keyTimes = [];
    window.addEventListener(
      'keydown',
      () => {
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.keyTimes.push(performance.now() - start), 0));
      },
      { capture: true },
    );
  });
  for (let i = 0; i < keystrokes; i++) {
    await page.keyboard.press('x');
    await page.waitForFunction((count) => window.keyTimes.length >= count, i + 1);
  }
  return page.evaluate(() => window.keyTimes.splice(0));
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(1)} ms, range ${sorted[0].toFixed(1)}–${sorted.at(-1).toFixed(1)} ms`;
}

const { child, url } = await startHost(uiHost, folder);
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('dialog', (dialog) => dialog.accept());
  await page.goto(url);
  await page.locator('#comparison-view').waitFor({ state: 'visible', timeout: 120_000 });
  await page.locator('#busy').waitFor({ state: 'hidden', timeout: 120_000 });

  // Opening the whole document: the node's fetch, the line diff and drawing.
  const opens = [];
  for (let i = 0; i < rounds; i++) {
    opens.push(
      await page.evaluate(async (settled) => {
        const wait = new Function('return ' + settled)();
        const start = performance.now();
        document.getElementById('open-document').click();
        return await wait(start);
      }, settledAfter.toString()),
    );
  }

  // Of the opening, the node's reply alone and the line diff alone.
  const fetches = [];
  const aligns = [];
  let lines = 0;
  for (let i = 0; i < rounds; i++) {
    const [fetched, aligned, count] = await page.evaluate(async () => {
      const LineDiff = await import('/line-diff.js');
      const start = performance.now();
      const reply = await fetch('/api/node?id=root', {
        headers: { Authorization: 'Bearer ' + sessionStorage.getItem('tarnel-token') },
      });
      const detail = await reply.json();
      const fetched = performance.now() - start;
      const [base, local, remote] = detail.XML;
      const alignStart = performance.now();
      LineDiff.align(base, local, detail.ResultXML, remote);
      return [fetched, performance.now() - alignStart, LineDiff.lines(base).length];
    });
    fetches.push(fetched);
    aligns.push(aligned);
    lines = count;
  }
  const blocks = await page.evaluate(() => document.querySelectorAll('#text-view .diff-block').length);

  // Typing near the top, then deep in the document.
  if (!(await page.evaluate(focusVisibleResult))) throw new Error('no result text area in view');
  const topKeys = await typeTimed(page);
  await page.evaluate(async () => {
    const pane = document.getElementById('pane-result');
    pane.scrollTop = pane.scrollHeight * 0.6;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  if (!(await page.evaluate(focusVisibleResult))) throw new Error('no result text area in view after scrolling');
  const deepKeys = await typeTimed(page);

  // Taking a block aligns the texts again and redraws: the first drawn
  // arrow of remote (the block typed into has one), undone between rounds.
  const takes = [];
  for (let i = 0; i < rounds; i++) {
    takes.push(
      await page.evaluate(async () => {
        const arrow = document.querySelector('#pane-remote .take-arrow:not([hidden])');
        if (!arrow) return null;
        const start = performance.now();
        arrow.click();
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        return performance.now() - start;
      }),
    );
    await page.keyboard.press('Control+KeyZ');
  }

  const best = (list) => (Math.min(...list) / 1000).toFixed(3);
  const worst = (list) => (Math.max(...list) / 1000).toFixed(3);
  console.log(`whole document: ${lines} base lines, ${blocks} blocks in the DOM after opening`);
  console.log(`  open to drawn view            ${best(opens)} s (of ${rounds}, up to ${worst(opens)} s; goal < 2)`);
  console.log(`    node reply (server, transfer, JSON read) ${best(fetches)} s`);
  console.log(`    LineDiff.align              ${best(aligns)} s`);
  console.log(`  keystroke near the top        ${summary(topKeys)}`);
  console.log(`  keystroke deep in the text    ${summary(deepKeys)}`);
  const taken = takes.filter((time) => time !== null);
  console.log(`  taking a block (align, draw)  ${taken.length > 0 ? best(taken) + ' s' : 'no arrow drawn'}`);
} finally {
  await browser.close();
  child.kill('SIGTERM');
}
