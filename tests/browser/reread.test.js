// An input changed on disk while the comparison was open: the save offers
// to read the files again, says first what that would lose, and then shows
// and saves a result built from the new files, with the decisions that
// still apply.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { workFolder, startHost, mergeArgs, openPage, closeBrowser, screenshots } from './host.js';
import { openComparison, writeComparisonFixture, row, settled } from './comparison-fixtures.js';
import { writeMergeFixture, writeReadyFixture } from './fixtures.js';

after(closeBrowser);

// The count of decisions the header shows.
async function decisions(page) {
  return Number((await page.locator('#review-counters').textContent()).match(/Решений: (\d+)/)[1]);
}

// Every conflict taken from local, so that the result can be saved.
async function resolveAll(page) {
  while (!(await page.locator('#save-result').isEnabled())) {
    await page.locator('#conflict-current').click();
    await page.locator('#review .tree-row.current [data-take]').first().click();
    await settled(page);
  }
}

test('a file changed on disk is read again on request, keeping the decisions it leaves standing', async (t) => {
  const { work, host, page } = await openComparison(t);
  await resolveAll(page);
  const before = await decisions(page);
  assert.ok(before >= 2, 'the move and the option were decided');

  // Another program changes the decided option and one nobody decided.
  const remote = work.read('remote.xml');
  work.write(
    'remote.xml',
    remote
      .replace('<option name="color">green</option>', '<option name="color">violet</option>')
      .replace('<option name="new">n</option>', '<option name="new">n2</option>'),
  );
  await page.locator('#save-result').click();
  await page.locator('#changed-dialog').waitFor({ state: 'visible' });
  assert.match(await page.locator('#changed-text').textContent(), /remote\.xml изменился на диске после открытия/);
  assert.match(
    await page.locator('#changed-loss').textContent(),
    new RegExp(`изменившимся узлам будут потеряны.*сейчас решений: ${before}\\)`),
  );
  await screenshots(page, 'reread-01-changed-on-disk');

  await page.getByRole('button', { name: 'Перечитать', exact: true }).click();
  await settled(page);
  assert.equal(
    await page.locator('#error-banner').isVisible(),
    false,
    await page.locator('#error-banner').textContent(),
  );
  assert.equal(await decisions(page), before - 1, 'only the option whose remote changed lost its decision');
  assert.equal(
    await page.locator('#status').textContent(),
    `Файлы перечитаны с диска. Сохранено решений: ${before - 1} из ${before}.`,
  );
  const settings = row(page, 'settings');
  if ((await settings.getAttribute('aria-expanded')) === 'false') {
    await settings.locator('.toggle').click();
  }
  const color = row(page, 'option · color');
  assert.match(await color.getAttribute('class'), /conflict/);
  assert.equal(await color.locator('.cell.value.remote .value-text').textContent(), '@name = color\nviolet');
  assert.equal(
    await row(page, 'option · new').locator('.cell.value.result .value-text').textContent(),
    '@name = new\nn2',
  );
  await screenshots(page, 'reread-02-new-content');

  await color.getByRole('button', { name: 'Взять REMOTE: option · color' }).click();
  await settled(page);
  await page.locator('#save-result').click();
  assert.equal(await host.exited, 0);
  const saved = work.read('out.xml');
  assert.match(saved, /<option name="color">violet<\/option>/);
  assert.match(saved, /<option name="new">n2<\/option>/);
});

test('back in the window, a file changed meanwhile is reported once, without saving', async (t) => {
  const { work, page } = await openComparison(t);
  const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));
  const edit = (from, to) => work.write('remote.xml', work.read('remote.xml').replace(from, to));

  const checked = page.waitForResponse((response) => response.url().endsWith('/api/changed'));
  await focus();
  assert.deepEqual(await (await checked).json(), { Changed: '' });
  assert.equal(await page.locator('#changed-dialog').isVisible(), false, 'nothing changed yet');
  edit('<option name="new">n</option>', '<option name="new">n2</option>');
  await focus();
  await page.locator('#changed-dialog').waitFor({ state: 'visible' });
  assert.match(
    await page.locator('#changed-text').textContent(),
    /remote\.xml изменился на диске после открытия\. Окно/,
  );
  assert.equal(await page.locator('#changed-keep').isVisible(), false, 'there is nothing to save yet');
  await screenshots(page, 'reread-03-changed-on-focus');
  await page.getByRole('button', { name: 'Перечитать', exact: true }).click();
  await settled(page);
  const settings = row(page, 'settings');
  if ((await settings.getAttribute('aria-expanded')) === 'false') {
    await settings.locator('.toggle').click();
  }
  assert.equal(
    await row(page, 'option · new').locator('.cell.value.result .value-text').textContent(),
    '@name = new\nn2',
  );

  // Another change is reported again; kept, it waits for the save.
  edit('<option name="new">n2</option>', '<option name="new">n3</option>');
  await focus();
  await page.locator('#changed-dialog').waitFor({ state: 'visible' });
  await page.getByRole('button', { name: 'Отмена' }).click();
  await focus();
  assert.equal(await page.locator('#changed-dialog').isVisible(), false);
});

test('in the rules step, a broken file is named and a fixed one opens the comparison', async (t) => {
  const work = workFolder(t);
  writeMergeFixture(work);
  const host = await startHost(t, work, mergeArgs(work));
  const page = await openPage(t, host);
  await settled(page);
  assert.equal(await page.locator('#rules-view').isVisible(), true, 'the items need a rule');
  const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));

  work.write('remote.xml', '<catalog><items>');
  await focus();
  await page.getByRole('button', { name: 'Перечитать', exact: true }).click();
  await page.locator('#error-banner').waitFor({ state: 'visible' });
  assert.match(
    await page.locator('#error-banner').textContent(),
    new RegExp('^не удалось перечитать файлы; осталась прежняя версия: ' + work.file('remote.xml') + ': '),
  );
  assert.equal(await page.locator('#rules-view').isVisible(), true);
  await screenshots(page, 'reread-04-broken-file');

  // Files whose items inference can tell apart: the rules step is done, as
  // in a window opened on them.
  writeReadyFixture(work);
  await focus();
  await page.getByRole('button', { name: 'Перечитать', exact: true }).click();
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await settled(page);
  assert.equal(await page.locator('#status').textContent(), 'Файлы перечитаны с диска.');
});

test('an output that is the local file, changed elsewhere, is read again instead of replaced', async (t) => {
  const work = workFolder(t);
  writeComparisonFixture(work);
  const args = mergeArgs(work);
  args[args.indexOf('--output') + 1] = work.file('local.xml');
  const host = await startHost(t, work, args);
  const page = await openPage(t, host);
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await settled(page);
  await resolveAll(page);
  const before = await decisions(page);

  work.write(
    'local.xml',
    work.read('local.xml').replace('<option name="size">huge</option>', '<option name="size">giant</option>'),
  );
  await page.locator('#save-result').click();
  await page.locator('#changed-dialog').waitFor({ state: 'visible' });
  assert.match(await page.locator('#changed-text').textContent(), /local\.xml изменился на диске после открытия/);
  assert.equal(
    await page.locator('#changed-keep').isVisible(),
    false,
    'the output another program changed is not replaced',
  );
  await page.getByRole('button', { name: 'Перечитать', exact: true }).click();
  await settled(page);
  assert.equal(await decisions(page), before, 'local changed where nothing was decided');

  await page.locator('#save-result').click();
  assert.equal(await host.exited, 0);
  assert.match(work.read('local.xml'), /<option name="size">giant<\/option>/);
});
