// The merge page's shell and rules step against a real session.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { workFolder, startHost, mergeArgs, openPage, closeBrowser, screenshots } from './host.js';
import { writeMergeFixture, writeReadyFixture, writeTwoMissingFixture } from './fixtures.js';

after(closeBrowser);

const duplicateKeys = 'Есть отсутствующие значения или повторяющиеся ключи. Правило пока не подходит для этой группы.';
const changedElsewhere = 'настройки изменены другим процессом; обновите их перед сохранением';

async function openMergePage(t, writeFixture = writeMergeFixture, mode = 'merge') {
  const work = workFolder(t);
  writeFixture(work);
  const args = mergeArgs(work);
  args[0] = mode;
  const host = await startHost(t, work, args);
  const page = await openPage(t, host);
  await page.locator('#busy').waitFor({ state: 'hidden' });
  return { work, host, page };
}

function groupNames(page) {
  return page.locator('#group-list .group-name').allTextContents();
}

async function checkFields(page, names) {
  for (const name of names) {
    await page.getByRole('checkbox', { name, exact: true }).check();
  }
}

async function waitForComparison(page) {
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await page.locator('#busy').waitFor({ state: 'hidden' });
}

test('the token moves into session storage, leaves the address, and a reload still authenticates', async (t) => {
  const { host, page } = await openMergePage(t);
  assert.equal(new URL(page.url()).hash, '');
  const token = new URL(host.url).hash.slice(1);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('tarnel-token')), token);
  await page.reload();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#root-name').textContent(), 'catalog');
  assert.equal(await page.locator('#error-banner').isHidden(), true);
});

test('the rules step narrows the groups, checks keys, refuses repeated keys and saves a good rule', async (t) => {
  const { work, page } = await openMergePage(t);
  await screenshots(page, 'merge-01-rules-step');
  assert.equal(await page.locator('#readiness').textContent(), 'Требуется настройка');
  assert.equal(await page.locator('#missing-count').textContent(), '1');
  assert.deepEqual(await groupNames(page), ['item']);
  assert.equal(await page.locator('#go-compare').isDisabled(), true);

  await page.getByLabel('Только требующие настройки').uncheck();
  assert.deepEqual(await groupNames(page), ['catalog', 'entries', 'items', 'meta', 'entry', 'item', 'title']);
  await page.getByLabel('Найти узел').fill('ENTR');
  assert.deepEqual(await groupNames(page), ['entries', 'entry', 'title']);
  await screenshots(page, 'merge-02-all-groups-searched');
  await page.getByLabel('Найти узел').fill('');
  await page.getByLabel('Только требующие настройки').check();
  assert.deepEqual(await groupNames(page), ['item']);

  // Four samples at most per side; local has five items.
  for (const side of ['BASE', 'LOCAL', 'REMOTE']) {
    const column = page.locator('.sample-column', { has: page.locator('h4', { hasText: side }) });
    await column.locator('.sample').nth(3).waitFor();
    assert.equal(await column.locator('.sample').count(), 4);
  }
  assert.equal(await page.locator('.sample').first().textContent(), '@a = "1"\n@b = "1"\n@c = "1"');

  await checkFields(page, ['a']);
  await page.getByRole('button', { name: 'Проверить правило' }).click();
  await page.getByText(duplicateKeys).waitFor();
  assert.equal(await page.locator('#preview-rows tr.bad').first().locator('td').last().textContent(), 'Повторяется');
  assert.equal(await page.locator('#save-rule').isDisabled(), true);
  await screenshots(page, 'merge-03-repeated-keys');

  await checkFields(page, ['b', 'c']);
  assert.equal(
    await page.locator('#preview-hint').textContent(),
    'Правило изменено. Проверьте ключи перед сохранением.',
  );
  await page.getByRole('button', { name: 'Проверить правило' }).click();
  await page.getByText('Ключи подходят. Проверено узлов: 13.').waitFor();
  assert.deepEqual(await page.locator('#preview-rows tr').first().locator('td').allTextContents(), [
    'base / 1',
    '1',
    '["{}item","1","1","1"]',
    'Уникален',
  ]);
  await screenshots(page, 'merge-04-keys-unique');

  // Changing the order after a good check asks for a new one.
  await page.getByLabel('Порядок дочерних узлов').selectOption('insignificant');
  assert.equal(await page.locator('#save-rule').isDisabled(), true);
  await page.getByRole('button', { name: 'Проверить правило' }).click();
  await page.getByText('Ключи подходят. Проверено узлов: 13.').waitFor();

  // While the save runs the overlay covers the page; a double click sends one request.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let ruleRequests = 0;
  await page.route('**/api/rule', async (route) => {
    ruleRequests += 1;
    await held;
    await route.continue();
  });
  await page.locator('#save-rule').dblclick();
  await page.locator('#busy').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#rules-view').evaluate((view) => view.inert), true);
  await screenshots(page, 'merge-05-busy');
  release();
  await waitForComparison(page);
  assert.equal(ruleRequests, 1);

  const rules = work.read('rules.xml');
  assert.match(rules, /<rule selector="\{\}item"[^>]* mode="attribute" order="insignificant" origin="manual">/);
  assert.match(rules, /<field name="a"><\/field>\s*<field name="b"><\/field>\s*<field name="c"><\/field>/);
  assert.equal(await page.locator('#readiness').textContent(), 'Правила готовы');
  assert.equal(await page.locator('#step-compare').getAttribute('aria-current'), 'step');
  assert.equal(await page.locator('#base-name').textContent(), 'base.xml');
  await screenshots(page, 'merge-06-comparison');
});

test('a rules file changed by another process is refused until the settings are reloaded', async (t) => {
  const { work, page } = await openMergePage(t);
  await checkFields(page, ['a', 'b', 'c']);
  await page.getByRole('button', { name: 'Проверить правило' }).click();
  await page.getByText('Ключи подходят. Проверено узлов: 13.').waitFor();

  const changed = work.read('rules.xml') + '<!-- edited elsewhere -->\n';
  work.write('rules.xml', changed);
  await page.getByRole('button', { name: 'Сохранить и применить' }).click();
  await page.locator('#error-banner').getByText(changedElsewhere).waitFor();
  assert.equal(work.read('rules.xml'), changed);
  await screenshots(page, 'merge-07-changed-elsewhere');

  // The page stays usable: reloading the settings lets the rule through.
  await page.getByRole('button', { name: 'Обновить настройки' }).click();
  await page.locator('#error-banner').waitFor({ state: 'hidden' });
  await page.getByText('Проверка выполняется для всех элементов этого имени на любой глубине').waitFor();
  await checkFields(page, ['a', 'b', 'c']);
  await page.getByRole('button', { name: 'Проверить правило' }).click();
  await page.getByText('Ключи подходят. Проверено узлов: 13.').waitFor();
  await page.getByRole('button', { name: 'Сохранить и применить' }).click();
  await waitForComparison(page);
  assert.match(work.read('rules.xml'), /selector="\{\}item"/);
});

test('a ready session opens in the comparison; back to the rules and forward again; closing exits with 3', async (t) => {
  const { host, page } = await openMergePage(t, writeReadyFixture);
  await waitForComparison(page);
  assert.equal(await page.locator('#compare-title').isVisible(), true);

  await page.getByRole('button', { name: 'К правилам' }).click();
  await page.locator('#rules-view').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#empty-title').textContent(), 'Правил достаточно');
  assert.equal(await page.locator('#status').textContent(), 'Все группы узлов подготовлены к сравнению');
  await screenshots(page, 'merge-08-rules-ready');

  await page.getByRole('button', { name: 'Перейти к сравнению →' }).click();
  await waitForComparison(page);
  await page.getByRole('button', { name: 'Закрыть' }).click();
  assert.equal(await host.exited, 3);
});

test('a rules session without comparison keeps the compare button disabled', async (t) => {
  const { page } = await openMergePage(t, writeReadyFixture, 'rules');
  assert.equal(await page.locator('#readiness').textContent(), 'Правила готовы');
  assert.equal(await page.locator('#rules-view').isVisible(), true);
  assert.equal(await page.locator('#go-compare').isDisabled(), true);
});

// Presses Tab until the focused element has the given accessible text.
async function tabTo(page, text) {
  for (let presses = 0; presses < 40; presses += 1) {
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(
      () =>
        document.activeElement.getAttribute('aria-label') ||
        document.activeElement.closest('label, button')?.textContent.trim(),
    );
    if (focused === text) {
      return;
    }
  }
  throw new Error('no focusable element named ' + text);
}

test('the rules step can be completed with the keyboard alone', async (t) => {
  const { work, page } = await openMergePage(t);
  await tabTo(page, 'По элементам');
  await page.keyboard.press('Enter');
  assert.equal(
    await page.locator('#mode-help').textContent(),
    'Выберите дочерние элементы с текстовыми значениями. Их значения образуют составной ключ.',
  );
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Enter');
  for (const field of ['a', 'b', 'c']) {
    await tabTo(page, field);
    await page.keyboard.press('Space');
  }
  await tabTo(page, 'Проверить правило');
  await page.keyboard.press('Enter');
  await page.getByText('Ключи подходят. Проверено узлов: 13.').waitFor();
  await screenshots(page, 'merge-09-keyboard-focus');
  await tabTo(page, 'Сохранить и применить');
  await page.keyboard.press('Enter');
  await waitForComparison(page);
  assert.match(work.read('rules.xml'), /selector="\{\}item"/);
});

test('a group held by its own path rule gets the new rule in the place of that path rule', async (t) => {
  const { work, page } = await openMergePage(t, (work) => {
    writeMergeFixture(work);
    work.write(
      'rules.xml',
      `<?xml version="1.0" encoding="UTF-8"?>
<tarnel version="2">
  <profile root="catalog">
    <rule path="/{}catalog/{}items/{}item" mode="attribute" order="significant">
      <field name="a"></field>
    </rule>
  </profile>
</tarnel>
`,
    );
  });
  assert.equal(
    await page.locator('#group-explanation').textContent(),
    'значения ключа повторяются среди соседних узлов',
  );
  await checkFields(page, ['b', 'c']);
  await page.getByRole('button', { name: 'Проверить правило' }).click();
  await page.getByText('Ключи подходят. Проверено узлов: 13.').waitFor();
  await page.getByRole('button', { name: 'Сохранить и применить' }).click();
  await waitForComparison(page);
  const rules = work.read('rules.xml');
  assert.match(
    rules,
    /<rule path="\/\{\}catalog\/\{\}items\/\{\}item" mode="attribute" order="significant" origin="manual">/,
  );
  assert.doesNotMatch(rules, /selector="\{\}item"/);
});

test('a rule saved while other groups still miss theirs keeps the rules step', async (t) => {
  const { page } = await openMergePage(t, writeTwoMissingFixture);
  assert.deepEqual(await groupNames(page), ['part', 'item']);
  await page.locator('.group-entry', { hasText: 'item' }).click();
  await checkFields(page, ['a', 'b', 'c']);
  await page.getByRole('button', { name: 'Проверить правило' }).click();
  await page.getByText('Ключи подходят. Проверено узлов: 12.').waitFor();
  await page.getByRole('button', { name: 'Сохранить и применить' }).click();
  await page.locator('#status').getByText('Правило сохранено. Осталось настроить групп: 1').waitFor();
  assert.deepEqual(await groupNames(page), ['part']);
  assert.equal(await page.locator('#group-name').textContent(), 'part');
  assert.equal(await page.locator('#rules-view').isVisible(), true);
});

test('saving the result writes the output and ends the session with 0', async (t) => {
  const { work, host, page } = await openMergePage(t, writeReadyFixture);
  await waitForComparison(page);
  await page.getByRole('button', { name: 'Сохранить результат' }).click();
  assert.equal(await host.exited, 0);
  assert.match(work.read('out.xml'), /<title>First, edited<\/title>/);
  await page.locator('#status').getByText('Результат сохранен. Окно закрывается.').waitFor();
});
