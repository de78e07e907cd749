// The pages in small windows: at the least size (960 × 680), at the least
// size zoomed to 120 % (800 × 566) and at 1280 × 720 (a 1080p screen at
// 150 %) the bars of the rules step, the tree, the text view and the rules
// editor keep every word whole and every control apart, and the text view
// keeps as many rows as the bars leave.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { workFolder, startHost, mergeArgs, openPage, closeBrowser, screenshots } from './host.js';
import { writeMergeFixture } from './fixtures.js';
import { openComparison } from './comparison-fixtures.js';

after(closeBrowser);

// What is wrong with the bars on the page, as sentences: a control or text
// outside its bar, two controls on top of each other, a text cut short
// without its whole text as a tool tip, a button that shows no word and has
// no name or tool tip of its own.
function barFaults() {
  // Texts from the documents (a node's name, a conflict's place and reason)
  // end in an ellipsis where they are longer than their room.
  const shortenedData = '#conflict-current, #selected-name, .text-title, #root-name';
  const barSelector = [
    '.app-header',
    '.context-bar',
    '.conflict-bar',
    '.column-headings',
    '.tree-actions',
    '.text-bar',
    '.text-headings',
    '.text-footer',
    '.app-footer',
  ].join(', ');
  const faults = [];
  const describe = (element) => {
    const text = element.innerText?.trim() || element.getAttribute('aria-label') || element.placeholder || '';
    return `${element.id ? '#' + element.id : element.tagName.toLowerCase()} "${text.slice(0, 40)}"`;
  };
  const seen = (element) => element.checkVisibility({ visibilityProperty: true });
  const hasOwnText = (element) =>
    [...element.childNodes].some((child) => child.nodeType === Node.TEXT_NODE && child.textContent.trim());
  for (const bar of [...document.querySelectorAll(barSelector)].filter(seen)) {
    const box = bar.getBoundingClientRect();
    const all = [...bar.querySelectorAll('*')].filter(seen);
    // The pieces that must stand apart: controls, and texts outside controls.
    const pieces = all.filter(
      (element) =>
        element.matches('button, input, select, label') ||
        (hasOwnText(element) && !element.parentElement.closest('button, label')),
    );
    for (const piece of pieces) {
      const rect = piece.getBoundingClientRect();
      if (
        rect.left < box.left - 0.5 ||
        rect.right > box.right + 0.5 ||
        rect.top < box.top - 0.5 ||
        rect.bottom > box.bottom + 0.5
      ) {
        faults.push(`${describe(piece)} sticks out of its bar`);
      }
    }
    for (const [index, first] of pieces.entries()) {
      for (const second of pieces.slice(index + 1)) {
        if (first.contains(second) || second.contains(first)) continue;
        const [a, b] = [first.getBoundingClientRect(), second.getBoundingClientRect()];
        const width = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const height = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (width > 1.5 && height > 1.5) faults.push(`${describe(first)} overlaps ${describe(second)}`);
      }
    }
    for (const element of all) {
      if (getComputedStyle(element).display === 'inline' || !element.innerText?.trim()) continue;
      if (element.matches(shortenedData)) continue;
      const cut = element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1;
      if (cut && element.title !== element.textContent) faults.push(`${describe(element)} is cut short`);
    }
    for (const button of all.filter((element) => element.matches('button'))) {
      if (!/\p{L}/u.test(button.innerText) && !(button.getAttribute('aria-label') && button.title)) {
        faults.push(`${describe(button)} shows no word and lacks a name or a tool tip`);
      }
    }
  }
  return faults;
}

const sizes = [
  { width: 800, height: 566 },
  { width: 960, height: 680 },
  { width: 1280, height: 720 },
];

// The rows of text the result pane shows whole at least, at each size.
const leastRows = { '800x566': 12, '960x680': 21, '1280x720': 25 };

// Rows of text the result pane shows whole.
function textRows(page) {
  return page.evaluate(() => Math.floor(document.getElementById('pane-result').clientHeight / 18));
}

for (const viewport of sizes) {
  const size = `${viewport.width}x${viewport.height}`;

  test(`at ${size} the rules step keeps its bars whole`, async (t) => {
    const work = workFolder(t);
    writeMergeFixture(work);
    const host = await startHost(t, work, mergeArgs(work));
    const page = await openPage(t, host, viewport);
    await page.locator('#busy').waitFor({ state: 'hidden' });
    await page.locator('#group-editor').waitFor({ state: 'visible' });
    assert.deepEqual(await page.evaluate(barFaults), []);
    await screenshots(page, `layout-${size}-01-rules`);
  });

  test(`at ${size} the rules editor keeps its header whole`, async (t) => {
    const work = workFolder(t);
    const host = await startHost(t, work, ['rules', '--rules', work.file('rules.xml')]);
    const page = await openPage(t, host, viewport);
    await page.locator('#catalog-status').getByText('Загружено · Профилей: 0').waitFor();
    assert.deepEqual(await page.evaluate(barFaults), []);
    await screenshots(page, `layout-${size}-04-rules-editor`);
  });

  test(`at ${size} the tree, the keys help and the text view fit, with the text keeping its rows`, async (t) => {
    const { page } = await openComparison(t, { viewport });
    assert.deepEqual(await page.evaluate(barFaults), []);
    await screenshots(page, `layout-${size}-02-tree`);

    // The keys help shows all of its rows without scrolling.
    await page.keyboard.press('F1');
    const help = page.locator('#keys-dialog');
    await help.waitFor({ state: 'visible' });
    assert.equal(
      await help.evaluate(
        (dialog) => dialog.scrollHeight <= dialog.clientHeight && dialog.getBoundingClientRect().bottom <= innerHeight,
      ),
      true,
    );
    await screenshots(page, `layout-${size}-05-keys`);
    await page.getByRole('button', { name: 'Закрыть справку' }).click();

    await page.getByRole('button', { name: 'Открыть узел' }).click();
    await page.locator('#text-view').waitFor({ state: 'visible' });
    await page.getByRole('button', { name: 'Весь документ' }).click();
    await page.locator('#text-title').getByText('Весь документ').waitFor();
    await page.locator('#busy').waitFor({ state: 'hidden' });
    assert.deepEqual(await page.evaluate(barFaults), []);
    await screenshots(page, `layout-${size}-03-text`);
    // 20 rows at 1280 × 720 and 16 at 960 × 680 before the bars were thinned.
    assert.ok((await textRows(page)) >= leastRows[size], `${await textRows(page)} rows`);
  });
}

test('at 1280 × 720 on a screen of scale 2 the bars are the same as at scale 1', async (t) => {
  const viewport = { width: 1280, height: 720 };
  const { host } = await openComparison(t, { viewport });
  const page = await openPage(t, host, viewport, 2);
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await page.locator('#busy').waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => window.devicePixelRatio), 2);
  assert.deepEqual(await page.evaluate(barFaults), []);
  await screenshots(page, 'layout-1280x720-scale-2-tree');
});
