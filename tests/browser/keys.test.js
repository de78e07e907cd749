// The keys of the comparison as users of merge tools know them: stepping
// through conflicts, taking a side at the current row, undo and redo,
// searching, saving, and the keys help.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { closeBrowser, screenshots } from './host.js';
import { openComparison } from './comparison-fixtures.js';

after(closeBrowser);

const counters = (page) => page.locator('#review-counters').textContent();
const position = (page) => page.locator('#conflict-position').textContent();
const selected = (page) => page.locator('#selected-name').textContent();
const settled = (page) => page.locator('#busy').waitFor({ state: 'hidden' });

test('conflict keys step, Ctrl+1/2 take at the row, Ctrl+Z and Ctrl+Y undo and redo, Ctrl+S saves', async (t) => {
  const { work, host, page } = await openComparison(t);
  assert.match(await position(page), /^1 из 2/);
  const first = await selected(page);
  for (const key of ['Alt+ArrowDown', 'Control+d', 'Control+ArrowDown']) {
    await page.keyboard.press(key);
    assert.notEqual(await selected(page), '', key);
  }
  await page.keyboard.press('Control+e');
  await page.keyboard.press('Alt+ArrowUp');
  await page.keyboard.press('Control+ArrowUp');
  // Three forward, three back: where it started.
  assert.equal(await selected(page), first);

  // The row takes the side it offers: remote, or else local.
  const offers = await page.locator('#review .tree-row.current [data-take="remote"]').count();
  await page.keyboard.press(offers ? 'Control+2' : 'Control+1');
  await settled(page);
  await page.waitForFunction(() => document.getElementById('review-counters').textContent.includes('Решений: 1'));
  await page.keyboard.press('Control+z');
  await settled(page);
  await page.waitForFunction(() => document.getElementById('review-counters').textContent.includes('Решений: 0'));
  assert.equal(await page.locator('#redo').isEnabled(), true);
  await page.keyboard.press('Control+y');
  await settled(page);
  await page.waitForFunction(() => document.getElementById('review-counters').textContent.includes('Решений: 1'));
  await page.keyboard.press('Control+z');
  await settled(page);
  await page.keyboard.press('Control+Shift+z');
  await settled(page);
  await page.waitForFunction(() => document.getElementById('review-counters').textContent.includes('Решений: 1'));

  // The rest taken from local, then saved from the keyboard.
  while (!(await page.locator('#save-result').isEnabled())) {
    await page.keyboard.press('Alt+ArrowDown');
    const local = await page.locator('#review .tree-row.current [data-take="local"]').count();
    await page.keyboard.press(local ? 'Control+1' : 'Control+2');
    await settled(page);
  }
  assert.match(await counters(page), /^Конфликтов: 0/);
  await page.keyboard.press('Control+s');
  assert.equal(await host.exited, 0);
  assert.equal(existsSync(work.file('out.xml')), true);
});

test('Ctrl+F finds names and values in the tree and text in the text view; F1 shows the keys', async (t) => {
  const { page } = await openComparison(t);
  await page.keyboard.press('Control+f');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find');
  await page.keyboard.type('huge');
  await page.keyboard.press('Enter');
  assert.equal(await selected(page), 'option · size');
  await page.locator('#find').fill('nothing like this');
  await page.keyboard.press('Enter');
  assert.match(await page.locator('#find').getAttribute('class'), /missing/);

  await page.locator('#open-node').click();
  await page.locator('#text-view').waitFor({ state: 'visible' });
  await page.keyboard.press('Control+f');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'text-find');
  await page.keyboard.type('huge');
  await page.keyboard.press('Enter');
  assert.match(await page.locator('#pane-result .diff-block.active textarea').inputValue(), /huge/);

  await page.locator('#text-find').blur();
  await page.keyboard.press('F1');
  await page.locator('#keys-dialog').waitFor({ state: 'visible' });
  assert.match(await page.locator('#keys-dialog').textContent(), /Ctrl\+Shift\+Z, Ctrl\+Y/);
  await screenshots(page, 'keys-01-help');
  await page.keyboard.press('Escape');
  await page.locator('#keys-dialog').waitFor({ state: 'hidden' });
});
