// Real merges from public histories (read where they lie, never copied):
// a Maven pom and a .csproj whose repeated elements no rule tells apart
// still open in the comparison and save: at once with the driver's flags,
// and from the rules step, by content or by lines, without them.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { workFolder, startHost, mergeArgs, openPage, closeBrowser, screenshots } from './host.js';

after(closeBrowser);

const corpus = process.env.TARNEL_CORPUS || path.resolve(import.meta.dirname, '../../../shared/corpus-sample');
const pom = path.join(corpus, 'jackson-databind/2a8bc654dd09-01');
const csproj = path.join(corpus, 'gitextensions/79ae3ed9901d-01');
const pomWithConflict = path.join(corpus, 'jackson-databind/9e02de23a67f-01');
const skip = !existsSync(pom) || !existsSync(csproj) ? 'the corpus sample is not here' : false;

// The flags the git driver is installed with, and those of a session that
// matches nothing by content unless asked to.
const driverFlags = ['--relaxed', '--fallback', 'lines'];
const strict = ['--fallback', 'lines'];

// The session on the three files of one merge.
async function openMerge(t, folder, viewport, flags = driverFlags) {
  const work = workFolder(t);
  const args = mergeArgs(work);
  for (const side of ['base', 'local', 'remote']) {
    args[args.indexOf('--' + side) + 1] = path.join(folder, side + '.xml');
  }
  args.push(...flags);
  const host = await startHost(t, work, args);
  const page = await openPage(t, host, viewport);
  await page.locator('#busy').waitFor({ state: 'hidden' });
  return { work, host, page };
}

async function waitForComparison(page) {
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await page.locator('#busy').waitFor({ state: 'hidden' });
}

test("with the driver's flags a pom and a .csproj without keys open in the comparison at once", { skip }, async (t) => {
  for (const folder of [pom, csproj]) {
    const { page } = await openMerge(t, folder);
    await waitForComparison(page);
    assert.equal(await page.locator('#error-banner').isHidden(), true);
    assert.equal(await page.locator('#readiness').textContent(), 'Правила готовы');
  }
});

test('a strict pom whose executions have no key merges by lines and saves', { skip }, async (t) => {
  const { work, host, page } = await openMerge(t, pom, undefined, strict);
  assert.equal(await page.locator('#go-compare').isDisabled(), true);
  assert.equal(await page.locator('#go-text').isVisible(), true);
  await screenshots(page, 'real-01-pom-rules');

  await page.locator('#go-text').click();
  await waitForComparison(page);
  assert.equal(await page.locator('#error-banner').isHidden(), true);
  assert.equal(await page.locator('#save-result').isDisabled(), false);
  await screenshots(page, 'real-02-pom-comparison');
  await page.locator('#save-result').click();
  assert.equal(await host.exited, 0);
  const saved = readFileSync(work.file('out.xml'), 'utf8');
  assert.match(saved, /<artifactId>jackson-databind<\/artifactId>/);
  assert.notEqual(saved, readFileSync(path.join(pom, 'local.xml'), 'utf8'), 'remote changes arrived');
});

test('a strict session matches the keyless executions by content, compares and saves', { skip }, async (t) => {
  const { work, host, page } = await openMerge(t, pom, undefined, strict);
  await page.locator('#group-editor').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#go-compare').isDisabled(), true);
  assert.equal(await page.locator('#group-name').textContent(), 'execution');
  await screenshots(page, 'real-07-pom-strict-rules');

  await page.getByRole('button', { name: 'Сопоставлять по содержимому и порядку' }).click();
  await waitForComparison(page);
  assert.equal(await page.locator('#error-banner').isHidden(), true);
  await screenshots(page, 'real-08-pom-by-content-comparison');

  // The choice holds for the session: back in the rules step the group is
  // matched by content and the way to the comparison is open.
  await page.locator('#back-to-rules').click();
  await page.locator('#rules-view').waitFor({ state: 'visible' });
  await page.locator('#busy').waitFor({ state: 'hidden' });
  await page.locator('#only-missing').uncheck();
  await page.locator('.group-entry', { hasText: 'По содержимому' }).click();
  assert.equal(await page.locator('#group-badge').textContent(), 'По содержимому и порядку');
  assert.equal(await page.locator('#group-explanation').textContent(), 'Сопоставляется по содержимому и порядку');
  assert.equal(await page.locator('#text-way').isHidden(), true);
  assert.equal(await page.locator('#go-compare').isDisabled(), false);
  await screenshots(page, 'real-09-pom-by-content-rules');

  await page.locator('#go-compare').click();
  await waitForComparison(page);
  await page.locator('#save-result:enabled').waitFor();
  await page.locator('#save-result').click();
  assert.equal(await host.exited, 0);
  const saved = readFileSync(work.file('out.xml'), 'utf8');
  assert.notEqual(saved, readFileSync(path.join(pom, 'local.xml'), 'utf8'), 'remote changes arrived');
  assert.doesNotMatch(work.read('rules.xml'), /execution/, 'the choice stays out of the rules file');
});

test('a strict .csproj matches its two keyless groups by content one after the other', { skip }, async (t) => {
  const { page } = await openMerge(t, csproj, undefined, strict);
  const byContent = page.getByRole('button', { name: 'Сопоставлять по содержимому и порядку' });
  await page.locator('#group-editor').waitFor({ state: 'visible' });
  const first = await page.locator('#group-name').textContent();
  await byContent.click();
  await page
    .locator('#status')
    .getByText('Группа сопоставляется по содержимому и порядку. Осталось настроить групп: 1')
    .waitFor();
  // The one still missing is the one shown next.
  assert.notEqual(await page.locator('#group-name').textContent(), first);
  assert.equal(await page.locator('#group-badge').textContent(), 'Нужна настройка');
  assert.equal(await page.locator('#missing-count').textContent(), '1');
  await screenshots(page, 'real-10-csproj-one-by-content');

  await byContent.click();
  await waitForComparison(page);
  // What the strict merge cannot join stays a conflict of the comparison.
  assert.match(await page.locator('#conflict-position').textContent(), /из 2/);
  await screenshots(page, 'real-11-csproj-by-content-comparison');
});

test(
  'a strict .csproj with conflicting lines opens its text, takes local at the root and saves',
  { skip },
  async (t) => {
    const { work, host, page } = await openMerge(t, csproj, undefined, strict);
    const group = page.locator('#group-editor');
    await group.waitFor({ state: 'visible' });
    assert.equal(await page.locator('#text-way').isVisible(), true);
    await screenshots(page, 'real-03-csproj-rules');

    await page.getByRole('button', { name: 'Объединить эту часть как текст' }).click();
    await waitForComparison(page);
    await page.locator('#text-view').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#text-title').textContent(), 'Весь документ');
    assert.match(await page.locator('#conflict-position').textContent(), /^1 из 1/);
    assert.equal(await page.locator('#save-result').isDisabled(), true);
    await screenshots(page, 'real-04-csproj-text');

    await page.locator('#back-to-tree').click();
    await page.getByRole('button', { name: /^Взять LOCAL: Project/ }).click();
    await page.locator('#busy').waitFor({ state: 'hidden' });
    await page.locator('#save-result:enabled').waitFor();
    await page.locator('#save-result').click();
    assert.equal(await host.exited, 0);
    // Local's root; remote wrote its declaration's line end as LF, and that
    // change outside the root arrives as well.
    const local = readFileSync(path.join(csproj, 'local.xml'), 'utf8');
    assert.equal(readFileSync(work.file('out.xml'), 'utf8'), local.replace('?>\r\n', '?>\n'));
  },
);

test(
  "names keep the document's own form, long paths shorten in the middle, samples lose their layout",
  { skip },
  async (t) => {
    const { page } = await openMerge(t, pom, { width: 960, height: 680 }, strict);
    await page.locator('#group-editor').waitFor({ state: 'visible' });
    const path = page.locator('#group-path');
    assert.equal(
      await path.getAttribute('title'),
      '/{http://maven.apache.org/POM/4.0.0}project/{http://maven.apache.org/POM/4.0.0}build/{http://maven.apache.org/POM/4.0.0}plugins/{http://maven.apache.org/POM/4.0.0}plugin/{http://maven.apache.org/POM/4.0.0}executions/{http://maven.apache.org/POM/4.0.0}execution',
    );
    assert.equal(await path.textContent(), '/project/build/plugins/plugin/executions/execution');
    assert.equal(await page.locator('#root-name').textContent(), 'project');
    assert.doesNotMatch(await page.locator('#group-explanation').textContent(), /\{http|missing key/);
    const samples = await page.locator('#samples .sample').allTextContents();
    assert.ok(samples.length > 0);
    assert.ok(
      samples.every((sample) => !sample.includes('{http://') && !/\\n\s/.test(sample)),
      samples.join('|'),
    );
    await screenshots(page, 'real-05-pom-rules-small');
  },
);

test("a conflict's reason is said in the interface's language, the engine's words on hover", { skip }, async (t) => {
  const { page } = await openMerge(t, pomWithConflict);
  await waitForComparison(page);
  const reason = page.locator('#conflict-reason');
  assert.equal(await reason.textContent(), 'текст или смешанное содержимое изменены по-разному');
  assert.equal(await reason.getAttribute('title'), 'text, CDATA or mixed content changed differently');
  await screenshots(page, 'real-06-pom-conflict');
});
