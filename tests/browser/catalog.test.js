// The standalone rules editor: the catalog page against a real session.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { workFolder, startHost, openPage, closeBrowser, screenshots } from './host.js';

after(closeBrowser);

const rulesFile = `<?xml version="1.0" encoding="UTF-8"?>
<tarnel version="2">
  <profile root="catalog">
    <rule selector="*" mode="auto" order="significant" origin="imported"></rule>
    <rule selector="{}item" mode="attribute" order="default" origin="automatic">
      <field name="id"></field>
    </rule>
    <known-element name="entry">
      <attribute name="id"></attribute>
      <attribute name="name"></attribute>
    </known-element>
  </profile>
</tarnel>
`;

async function openCatalog(t) {
  const work = workFolder(t);
  work.write('rules.xml', rulesFile);
  const host = await startHost(t, work, ['rules', '--rules', work.file('rules.xml')]);
  const page = await openPage(t, host);
  await page.locator('#catalog-status').getByText('Загружено · Профилей: 1').waitFor();
  return { work, host, page };
}

function entries(page) {
  return page.locator('#rule-list .rule-entry-title').allTextContents();
}

async function status(page) {
  return page.locator('#catalog-status').textContent();
}

async function saveWithShortcut(page) {
  await page.keyboard.press('Control+s');
  await page
    .locator('#catalog-status')
    .getByText(/^Сохранено · /)
    .waitFor();
}

test('profiles and rules are added, edited and removed, saved, and read back from disk', async (t) => {
  const { work, page } = await openCatalog(t);
  assert.deepEqual(await entries(page), ['Все элементы', 'item', 'entry']);
  assert.equal(await page.locator('#rule-title').textContent(), 'Все элементы');
  assert.equal(await page.locator('#origin-badge').textContent(), 'Импортировано');
  await screenshots(page, 'catalog-01-profile-default');

  // A new rule, saved with the keyboard shortcut.
  await page.getByRole('button', { name: '+ Правило' }).click();
  await page.getByLabel('Имя элемента').fill('Part');
  await page.locator('.field-name-input').fill('code');
  assert.equal(await status(page), 'Не сохранено · Профилей: 1');
  await screenshots(page, 'catalog-02-new-rule');
  await saveWithShortcut(page);
  assert.match(
    work.read('rules.xml'),
    /<rule selector="Part" no-inherit="true" mode="attribute" order="default" origin="manual">\s*<field name="code"><\/field>/,
  );
  assert.equal(await page.locator('#rule-title').textContent(), 'Редактирование правила');

  // A name that begins with a slash makes a path rule.
  await page.getByRole('button', { name: '+ Правило' }).click();
  await page.getByLabel('Имя элемента').fill('/{}catalog/{}meta');
  await page.getByLabel('Способ определения соответствия').selectOption('name');
  await saveWithShortcut(page);
  assert.match(
    work.read('rules.xml'),
    /<rule path="\/\{\}catalog\/\{\}meta" no-inherit="true" mode="name" order="default" origin="manual"><\/rule>/,
  );

  // Editing an existing rule: by child element sku instead of the id attribute.
  await page.locator('.rule-entry', { hasText: 'item' }).click();
  assert.equal(await page.locator('#origin-badge').textContent(), 'Создано автоматически');
  await page.getByLabel('Способ определения соответствия').selectOption('element');
  await page.locator('.field-name-input').fill('sku');
  await page.getByRole('button', { name: 'Сохранить файл' }).click();
  await page
    .locator('#catalog-status')
    .getByText(/^Сохранено · /)
    .waitFor();
  assert.match(
    work.read('rules.xml'),
    /<rule selector="\{\}item" no-inherit="true" mode="element" order="default" origin="manual">\s*<field name="sku">/,
  );

  // Removing reaches the disk only with the next save.
  await page.locator('.rule-entry', { hasText: 'Part' }).click();
  await page.getByRole('button', { name: 'Удалить правило' }).click();
  await screenshots(page, 'catalog-03-delete-dialog');
  await page.getByRole('button', { name: 'Удалить', exact: true }).click();
  assert.deepEqual(await entries(page), ['Все элементы', 'item', '/{}catalog/{}meta', 'entry']);
  assert.match(work.read('rules.xml'), /selector="Part"/);
  await saveWithShortcut(page);
  assert.doesNotMatch(work.read('rules.xml'), /selector="Part"/);

  // A known element without a rule gets one only once the form is changed.
  await page.locator('.rule-entry', { hasText: 'entry' }).click();
  assert.equal(await page.locator('#origin-badge').textContent(), 'Общая настройка');
  await page.locator('.rule-entry', { hasText: 'item' }).click();
  assert.equal(await status(page), 'Сохранено · Профилей: 1');
  await page.locator('.rule-entry', { hasText: 'entry' }).click();
  await page.getByLabel('Способ определения соответствия').selectOption('attribute');
  await page.locator('.field-name-input').fill('id');
  await saveWithShortcut(page);
  assert.match(
    work.read('rules.xml'),
    /<rule selector="\{\}entry" no-inherit="true" mode="attribute" order="default" origin="manual">/,
  );

  // A new profile, with the wildcard namespace.
  await page.getByRole('button', { name: '+ Профиль' }).click();
  await page.getByLabel('Имя корневого элемента').fill('Order');
  await page.getByLabel('Пространство имен (URI)').fill('*');
  await screenshots(page, 'catalog-04-new-profile');
  await page.getByRole('button', { name: 'Создать профиль' }).click();
  assert.equal(await page.locator('#profile-select option:checked').textContent(), 'Order · *');
  assert.equal(await page.locator('#profile-select option:checked').getAttribute('title'), 'Любое пространство имён');
  await saveWithShortcut(page);
  assert.match(
    work.read('rules.xml'),
    /<profile root="Order" namespace="\*">\s*<rule selector="\*" mode="auto" order="significant" origin="manual">/,
  );

  // Another program changes the file; reloading shows its rule.
  work.write(
    'rules.xml',
    work
      .read('rules.xml')
      .replace('<known-element', '<rule selector="Extra" mode="name" order="default"></rule>\n    <known-element'),
  );
  await page.getByRole('button', { name: 'Обновить с диска' }).click();
  await page
    .locator('#catalog-status')
    .getByText(/^Загружено · /)
    .waitFor();
  await page.getByLabel('Корневой элемент').selectOption({ label: 'catalog' });
  assert.deepEqual(await entries(page), ['Все элементы', 'item', '/{}catalog/{}meta', 'entry', 'Extra']);
  await page.getByLabel('Найти элемент').fill('EXT');
  assert.deepEqual(await entries(page), ['Все элементы', 'Extra']);
  await screenshots(page, 'catalog-05-reloaded-searched');
});

const invalidInputs = [
  {
    name: 'a second rule for the same element',
    fill: async (page) => {
      await page.getByRole('button', { name: '+ Правило' }).click();
      await page.getByLabel('Имя элемента').fill('{}item');
      await page.locator('.field-name-input').fill('code');
    },
    message: 'Правило для этого элемента уже существует.',
  },
  {
    name: 'the automatic mode for a named element',
    fill: async (page) => {
      await page.getByRole('button', { name: '+ Правило' }).click();
      await page.getByLabel('Имя элемента').fill('Thing');
      await page.getByLabel('Способ определения соответствия').selectOption('auto');
    },
    message: 'Автоматический способ доступен только для «Все элементы».',
  },
  {
    name: 'a rule without key fields',
    fill: async (page) => {
      await page.getByRole('button', { name: '+ Правило' }).click();
      await page.getByLabel('Имя элемента').fill('Thing');
      await page.getByRole('button', { name: 'Удалить поле' }).click();
    },
    message: 'Укажите имя элемента и хотя бы одно поле ключа.',
  },
  {
    name: 'a blank root name',
    fill: async (page) => {
      await page.getByRole('button', { name: '+ Профиль' }).click();
      await page.getByLabel('Имя корневого элемента').fill('   ');
      await page.getByRole('button', { name: 'Создать профиль' }).click();
    },
    message: 'Укажите имя корневого элемента.',
  },
  {
    name: 'a profile that exists',
    fill: async (page) => {
      await page.getByRole('button', { name: '+ Профиль' }).click();
      await page.getByLabel('Имя корневого элемента').fill('catalog');
      await page.getByRole('button', { name: 'Создать профиль' }).click();
    },
    message: 'Такой профиль уже существует.',
  },
  {
    name: 'a selector the server refuses',
    fill: async (page) => {
      await page.getByRole('button', { name: '+ Правило' }).click();
      await page.getByLabel('Имя элемента').fill('1bad');
      await page.locator('.field-name-input').fill('code');
    },
    message: 'invalid name selector "1bad"',
  },
];

test('invalid input shows its message and writes nothing', async (t) => {
  const { work, page } = await openCatalog(t);
  for (const input of invalidInputs) {
    await t.test(input.name, async () => {
      await input.fill(page);
      await page.keyboard.press('Control+s');
      await page.locator('#error-strip').getByText(input.message, { exact: true }).waitFor();
      assert.equal(work.read('rules.xml'), rulesFile);
      await page.getByRole('button', { name: 'Обновить с диска' }).click();
      await page.getByRole('button', { name: 'Не сохранять' }).click();
      await page.locator('#catalog-status').getByText('Загружено · Профилей: 1').waitFor();
    });
  }
  // The browser's own check stops an empty required field before staging.
  await page.getByRole('button', { name: '+ Правило' }).click();
  await page.locator('.field-name-input').fill('code');
  await page.keyboard.press('Control+s');
  assert.equal(await page.getByLabel('Имя элемента').evaluate((input) => input.validity.valueMissing), true);
  assert.equal(work.read('rules.xml'), rulesFile);
});

test('while a save runs every control is disabled and a second click sends nothing', async (t) => {
  const { page } = await openCatalog(t);
  await page.getByLabel('Способ определения соответствия').selectOption('name');
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let saves = 0;
  await page.route('**/api/database', async (route) => {
    saves += 1;
    await held;
    await route.continue();
  });
  await page.getByRole('button', { name: 'Сохранить файл' }).click();
  assert.equal(await page.locator('button:enabled, input:enabled, select:enabled').count(), 0);
  await page.getByRole('button', { name: 'Сохранить файл' }).click({ force: true });
  release();
  await page
    .locator('#catalog-status')
    .getByText(/^Сохранено · /)
    .waitFor();
  assert.equal(saves, 1);
});

test('a missing rules file opens empty; closing without changes exits with 0', async (t) => {
  const work = workFolder(t);
  const host = await startHost(t, work, ['rules', '--rules', work.file('new-rules.xml')]);
  const page = await openPage(t, host);
  await page.locator('#catalog-status').getByText('Загружено · Профилей: 0').waitFor();
  assert.equal(await page.locator('#empty-title').textContent(), 'Создайте профиль XML');
  assert.equal(await page.getByRole('button', { name: '+ Правило' }).isDisabled(), true);
  await screenshots(page, 'catalog-00-empty');
  await page.evaluate(() => window.tarnelRequestClose());
  assert.equal(await host.exited, 0);
});

test('closing with unsaved changes asks first; a refused save keeps the window', async (t) => {
  const { work, host, page } = await openCatalog(t);
  await page.getByLabel('Способ определения соответствия').selectOption('name');
  await page.evaluate(() => window.tarnelRequestClose());
  const dialog = page.getByRole('dialog', { name: 'Сохранить изменения?' });
  await dialog.waitFor();
  await screenshots(page, 'catalog-06-unsaved-dialog');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  await page.getByRole('button', { name: 'Закрыть' }).click();
  await dialog.getByRole('button', { name: 'Отмена' }).click();
  await dialog.waitFor({ state: 'hidden' });

  // Another program changed the file: the save is refused and the close waits.
  const changed = rulesFile + '<!-- edited elsewhere -->\n';
  work.write('rules.xml', changed);
  await page.evaluate(() => window.tarnelRequestClose());
  await dialog.getByRole('button', { name: 'Сохранить' }).click();
  await page
    .locator('#error-strip')
    .getByText('настройки изменены другим процессом; обновите их перед сохранением')
    .waitFor();
  assert.equal(await page.locator('#catalog-status').textContent(), 'Не сохранено · Профилей: 1');
  await screenshots(page, 'catalog-07-save-refused');

  await page.evaluate(() => window.tarnelRequestClose());
  await dialog.getByRole('button', { name: 'Не сохранять' }).click();
  assert.equal(await host.exited, 0);
  assert.equal(work.read('rules.xml'), changed);
});
