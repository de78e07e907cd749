// Closing the merge page: without unsaved work it ends at once; with
// decisions not yet saved, "Закрыть", Escape and the window's close request
// ask first (save, discard, stay).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { closeBrowser, screenshots } from './host.js';
import { openComparison } from './comparison-fixtures.js';

after(closeBrowser);

// One decision: the first take arrow on the page.
async function decide(page) {
  await page.locator('#review [data-take]').first().click();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  await page.waitForFunction(() => document.getElementById('review-counters').textContent.includes('Решений: 1'));
}

function stillRunning(host) {
  return Promise.race([host.exited.then(() => false), new Promise((resolve) => setTimeout(() => resolve(true), 500))]);
}

test('without unsaved work "Закрыть" ends the session at once', async (t) => {
  const { work, host, page } = await openComparison(t);
  await page.getByRole('button', { name: 'Закрыть', exact: true }).click();
  assert.equal(await host.exited, 3);
  assert.equal(existsSync(work.file('out.xml')), false);
});

test('unsaved decisions make "Закрыть", Escape and the window ask; staying keeps them', async (t) => {
  const { host, page } = await openComparison(t, { viewport: { width: 960, height: 680 } });
  await decide(page);

  await page.getByRole('button', { name: 'Закрыть', exact: true }).click();
  const dialog = page.locator('#unsaved-dialog');
  await dialog.waitFor({ state: 'visible' });
  // Saving from the question is offered exactly when the result can be saved.
  const canSave = await page.locator('#save-result').isEnabled();
  assert.equal(await page.locator('#unsaved-save').isEnabled(), canSave);
  assert.match(await page.locator('#unsaved-text').textContent(), canSave ? /не записаны/ : /конфликты ещё остаются/);
  await screenshots(page, 'close-01-unsaved-question');
  await page.getByRole('button', { name: 'Отмена' }).click();
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(await stillRunning(host), true);

  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'visible' });
  // Escape inside the question only closes the question.
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(await stillRunning(host), true);

  // What the window calls for its close button.
  await page.evaluate(() => window.tarnelRequestClose());
  await dialog.waitFor({ state: 'visible' });
  await page.getByRole('button', { name: 'Не сохранять' }).click();
  assert.equal(await host.exited, 3);
});

test('"Сохранить" in the question saves the result and ends with 0', async (t) => {
  const { work, host, page } = await openComparison(t);
  // Every conflict taken from local, so that the result can be saved.
  while (!(await page.locator('#save-result').isEnabled())) {
    await page.locator('#conflict-current').click();
    const take = page.locator('#review .tree-row.current [data-take]').first();
    await take.click();
    await page.locator('#busy').waitFor({ state: 'hidden' });
  }
  await page.getByRole('button', { name: 'Закрыть', exact: true }).click();
  await page.locator('#unsaved-dialog').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#unsaved-save').isDisabled(), false);
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  assert.equal(await host.exited, 0);
  assert.equal(existsSync(work.file('out.xml')), true);
});
