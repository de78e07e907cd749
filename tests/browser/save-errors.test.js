// Saving where the output cannot be written: the page names what stands in
// the way (a read-only place, a missing folder) instead of a busy result,
// creates nothing, and the session stays open for another try.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { workFolder, startHost, mergeArgs, openPage, closeBrowser, screenshots } from './host.js';
import { writeComparisonFixture } from './comparison-fixtures.js';

after(closeBrowser);

// A read-only file system needs a mount namespace of the test's own.
const canMount = spawnSync('unshare', ['-m', 'true']).status === 0;

async function openWithOutput(t, output, prefix = []) {
  const work = workFolder(t);
  writeComparisonFixture(work);
  const args = mergeArgs(work);
  args[args.indexOf('--output') + 1] = output(work);
  const host = await startHost(t, work, args, prefix(work));
  const page = await openPage(t, host);
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await page.locator('#busy').waitFor({ state: 'hidden' });
  // Every conflict taken from a side, so that the result can be saved.
  while (!(await page.locator('#save-result').isEnabled())) {
    await page.locator('#conflict-current').click();
    await page.locator('#review .tree-row.current [data-take]').first().click();
    await page.locator('#busy').waitFor({ state: 'hidden' });
  }
  return { work, host, page };
}

async function saveRefused(page) {
  await page.locator('#save-result').click();
  await page.locator('#error-banner').waitFor({ state: 'visible' });
  return page.locator('#error-banner').textContent();
}

test('a read-only output folder is named as such', { skip: !canMount && 'no mount namespace here' }, async (t) => {
  const ro = (work) => work.file('ro');
  const { work, page } = await openWithOutput(
    t,
    (work) => ro(work) + '/out.xml',
    (work) => {
      mkdirSync(ro(work));
      return ['unshare', '-m', 'sh', '-c', 'mount -t tmpfs -o ro tmpfs "$1" && shift && exec "$@"', 'sh', ro(work)];
    },
  );
  assert.equal(await saveRefused(page), 'нет прав на запись результата: ' + work.file('ro/out.xml'));
  assert.equal(await page.locator('#save-result').isEnabled(), true, 'the session stays open');
  await screenshots(page, 'save-01-read-only');
});

test('a missing output folder is named, not created', async (t) => {
  const { work, page } = await openWithOutput(
    t,
    (work) => work.file('gone/out.xml'),
    () => [],
  );
  assert.equal(await saveRefused(page), 'папка результата не существует: ' + work.file('gone'));
  assert.equal(existsSync(work.file('gone')), false);
});

test('an input changed on disk is reported with a choice to keep the first copy', async (t) => {
  const { work, host, page } = await openWithOutput(
    t,
    (work) => work.file('out.xml'),
    () => [],
  );
  work.write('remote.xml', work.read('remote.xml') + '<!-- edited elsewhere -->\n');
  await page.locator('#save-result').click();
  await page.locator('#changed-dialog').waitFor({ state: 'visible' });
  assert.match(await page.locator('#changed-text').textContent(), /remote\.xml изменился на диске после открытия/);
  await screenshots(page, 'save-02-changed-on-disk');
  await page.getByRole('button', { name: 'Отмена' }).click();
  assert.equal(existsSync(work.file('out.xml')), false);
  await page.locator('#save-result').click();
  await page.getByRole('button', { name: 'Сохранить всё равно' }).click();
  assert.equal(await host.exited, 0);
  assert.equal(existsSync(work.file('out.xml')), true);
});

test('"Сохранить как…" writes another file, refuses base and asks before replacing', async (t) => {
  const { work, host, page } = await openWithOutput(
    t,
    (work) => work.file('out.xml'),
    () => [],
  );
  await page.getByRole('button', { name: 'Сохранить как…' }).click();
  await page.locator('#save-as-dialog').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#save-as-path').inputValue(), work.file('out.xml'));
  await page.locator('#save-as-path').fill(work.file('base.xml'));
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  await page.locator('#save-as-error').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#save-as-error').textContent(), 'результат не должен заменять base или remote');
  await screenshots(page, 'save-03-save-as');

  // An existing file: the page asks (the test's browser agrees) and replaces it.
  work.write('elsewhere.xml', '<old/>');
  await page.locator('#save-as-path').fill(work.file('elsewhere.xml'));
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  assert.equal(await host.exited, 0);
  assert.match(work.read('elsewhere.xml'), /<catalog>/);
  assert.equal(existsSync(work.file('out.xml')), false, 'the output stays as it was');
});
