// Theme and sidebar width: chosen on a page, kept in the preferences file,
// and applied by the next page and the next session.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import {
  workFolder,
  startHost,
  mergeArgs,
  openPage,
  openBrowser,
  closeBrowser,
  screenshots,
  watchForScriptFaults,
} from './host.js';
import { writeMergeFixture } from './fixtures.js';

after(closeBrowser);

function settingsFile(work) {
  return path.join(work.folder, 'config', 'Tarnel', 'settings.xml');
}

async function waitForSettings(work, pattern) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (existsSync(settingsFile(work)) && pattern.test(readFileSync(settingsFile(work), 'utf8'))) {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.match(readFileSync(settingsFile(work), 'utf8'), pattern);
}

async function openMerge(t, work, viewport) {
  const host = await startHost(t, work, mergeArgs(work));
  const page = await openPage(t, host, viewport);
  await page.locator('#busy').waitFor({ state: 'hidden' });
  return { host, page };
}

function panelWidth(page) {
  return page.locator('#splitter').evaluate((splitter) => Number(splitter.getAttribute('aria-valuenow')));
}

function shownWidth(page) {
  return page.locator('.sidebar').evaluate((sidebar) => Math.round(sidebar.getBoundingClientRect().width));
}

async function waitForWidth(page, width) {
  await page.waitForFunction(
    (expected) => document.getElementById('splitter').getAttribute('aria-valuenow') === String(expected),
    width,
  );
}

test('theme and sidebar width survive a reload and a new session', async (t) => {
  const work = workFolder(t);
  writeMergeFixture(work);
  const { page } = await openMerge(t, work);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  assert.equal(await panelWidth(page), 320);

  const toggle = page.locator('#theme-toggle');
  assert.equal(await toggle.getAttribute('aria-label'), 'Включить тёмную тему');
  await toggle.click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await toggle.getAttribute('aria-label'), 'Включить светлую тему');
  assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
  await waitForSettings(work, /<theme>dark<\/theme>/);

  // Keyboard: 16 pixels a step, 64 with Shift; the pointer drags.
  await page.locator('#splitter').focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+ArrowRight');
  assert.equal(await panelWidth(page), 416);
  const box = await page.locator('#splitter').boundingBox();
  await page.mouse.move(box.x + 4, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 54, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  assert.equal(await panelWidth(page), 466);
  assert.equal(await shownWidth(page), 466);
  await waitForSettings(work, /<sidebar-width>466<\/sidebar-width>/);
  await screenshots(page, 'appearance-01-wide-sidebar');

  // The server writes the theme into the page it serves, before any script.
  const served = await page.request.get(new URL('/', page.url()).href);
  assert.match(await served.text(), /<html lang="ru" data-theme="dark">/);
  await page.reload();
  await waitForWidth(page, 466);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');

  // A new session of the same user, here the rules catalog.
  const catalogHost = await startHost(t, work, ['rules', '--rules', work.file('catalog-rules.xml')]);
  const catalog = await openPage(t, catalogHost);
  await waitForWidth(catalog, 466);
  assert.equal(await catalog.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await shownWidth(catalog), 466);
});

test('the panel width follows the window; a cancelled drag and a double click', async (t) => {
  const work = workFolder(t);
  writeMergeFixture(work);
  const { page } = await openMerge(t, work, { width: 1000, height: 700 });

  // End gives the largest width this window allows, not always 720.
  await page.locator('#splitter').focus();
  await page.keyboard.press('End');
  assert.equal(await panelWidth(page), 1000 - 448);
  await waitForSettings(work, /<sidebar-width>552<\/sidebar-width>/);
  await screenshots(page, 'appearance-03-small-window-widest-panel');

  // Narrower than 668 pixels the panel keeps 220; the choice returns with the room.
  await page.setViewportSize({ width: 660, height: 700 });
  await waitForWidth(page, 220);
  await page.setViewportSize({ width: 1000, height: 700 });
  await waitForWidth(page, 552);

  // A drag that the system cancels restores the width from before it.
  const box = await page.locator('#splitter').boundingBox();
  await page.mouse.move(box.x + 4, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 4 - 200, box.y + box.height / 2, { steps: 4 });
  assert.equal(await panelWidth(page), 352);
  await page.locator('#splitter').dispatchEvent('pointercancel');
  await page.mouse.up();
  assert.equal(await panelWidth(page), 552);

  await page.locator('#splitter').dblclick();
  assert.equal(await panelWidth(page), 320);
  await waitForSettings(work, /<sidebar-width>320<\/sidebar-width>/);
});

test('a theme chosen before the stored one arrives is kept; a failed save shows a notice', async (t) => {
  const work = workFolder(t);
  writeMergeFixture(work);
  const host = await startHost(t, work, mergeArgs(work));
  const context = await (await openBrowser()).newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  watchForScriptFaults(t, page);
  // The stored preferences (light) are read at once but answered late.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let read;
  const stored = new Promise((resolve) => (read = resolve));
  await page.route('**/api/settings', async (route) => {
    if (route.request().method() !== 'GET') {
      return route.continue();
    }
    const response = await route.fetch();
    read();
    await held;
    return route.fulfill({ response });
  });
  await page.goto(host.url);
  await stored;
  await page.locator('#theme-toggle').click();
  await waitForSettings(work, /<theme>dark<\/theme>/);
  const answered = page.waitForEvent(
    'requestfinished',
    (request) => request.method() === 'GET' && request.url().endsWith('/api/settings'),
  );
  release();
  await answered;
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');

  // A lock that cannot be taken (a folder stands where the lock file goes)
  // makes the save fail; the page keeps the choice.
  const lock = settingsFile(work) + '.lock';
  mkdirSync(lock);
  await page.locator('#theme-toggle').click();
  const notice = page.locator('.appearance-notice');
  await notice.getByText('настройки интерфейса заняты или недоступны').waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  await screenshots(page, 'appearance-02-save-failed');
  rmSync(lock, { recursive: true });
  await page.locator('#theme-toggle').click();
  await notice.waitFor({ state: 'hidden' });
  await waitForSettings(work, /<theme>dark<\/theme>/);
});
