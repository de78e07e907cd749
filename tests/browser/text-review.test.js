// The text view of a node against a real session: blocks taken from both
// sides in the three modes, a deleted block, a hand edit applied as an "xml"
// decision, a refused text, reset, and Ctrl+Z over text actions first and
// decisions after.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { workFolder, startHost, mergeArgs, openPage, closeBrowser, screenshots } from './host.js';
import { writeComparisonFixture } from './comparison-fixtures.js';

after(closeBrowser);

async function openComparison(t) {
  const work = workFolder(t);
  writeComparisonFixture(work);
  const host = await startHost(t, work, mergeArgs(work));
  const page = await openPage(t, host);
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await page.locator('#busy').waitFor({ state: 'hidden' });
  return page;
}

function row(page, name) {
  return page.locator('#review .tree-row[role="treeitem"]').filter({ has: page.locator('.node-name', { hasText: new RegExp(`^${name}$`) }) }).first();
}

// Opens a node's text by double click; gives its ID.
async function openText(page, name) {
  const target = row(page, name);
  const id = await target.getAttribute('data-id');
  await target.dblclick();
  await page.locator('#text-view').waitFor({ state: 'visible' });
  await page.locator('#busy').waitFor({ state: 'hidden' });
  return id;
}

// The result text the panes hold: the lines of every result block.
function resultText(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('#pane-result .diff-block:not(.gap) textarea')].map((area) => area.value).join('\n'),
  );
}

function paneArrows(page, pane) {
  return page.locator(`#pane-${pane} .take-arrow:not([hidden])`);
}

function counters(page) {
  return page.locator('#review-counters').textContent();
}

async function decisionOf(page, id) {
  return page.evaluate(async (node) => {
    const reply = await fetch('/api/node?id=' + node, {
      headers: { Authorization: 'Bearer ' + sessionStorage.getItem('tarnel-token') },
    });
    return (await reply.json()).Decision;
  }, id);
}

async function undoKey(page) {
  await page.keyboard.press('Control+KeyZ');
}

test('blocks are taken from both sides in every mode and undone in turn', async (t) => {
  const page = await openComparison(t);
  await row(page, 'settings').locator('.toggle').click();
  await openText(page, 'option · color');
  assert.equal(await page.locator('#text-title').textContent(), 'option · color');
  assert.equal(await page.locator('#text-counters').textContent(), 'Изменений: 1 · Конфликтных блоков: 1');
  assert.match(await page.locator('#pane-result .diff-block').first().getAttribute('class'), /conflict/);
  assert.equal(await resultText(page), '<option name="color">red</option>');
  await screenshots(page, 'text-01-conflict');

  const steps = [
    ['replace', 'remote', [], 'Заменить: REMOTE, блок 1, строки 1–1', '<option name="color">green</option>'],
    ['above', 'local', ['Shift'], 'Вставить выше: LOCAL, блок 1, строки 1–1', '<option name="color">blue</option>\n<option name="color">green</option>'],
  ];
  const history = [await resultText(page)];
  for (const [, pane, modifiers, label, expected] of steps) {
    const button = paneArrows(page, pane).first();
    await button.hover({ modifiers });
    if (modifiers.length > 0) {
      await page.keyboard.down(modifiers[0]);
    }
    assert.equal(await button.getAttribute('aria-label'), label);
    await button.click({ modifiers });
    if (modifiers.length > 0) {
      await page.keyboard.up(modifiers[0]);
    }
    assert.equal(await resultText(page), expected);
    history.push(expected);
  }
  // From the keyboard the modifiers held choose the mode as well: Ctrl+Enter
  // puts remote's line below, Shift+Space puts it above.
  for (const [keys, label, line] of [
    ['Control+Enter', /^Вставить ниже: REMOTE/, -1],
    ['Shift+Space', /^Вставить выше: REMOTE/, 0],
  ]) {
    const remote = paneArrows(page, 'remote').first();
    const before = (await resultText(page)).split('\n').length;
    await remote.focus();
    await page.keyboard.down(keys.split('+')[0]);
    assert.match(await remote.getAttribute('aria-label'), label);
    await page.keyboard.press(keys.split('+')[1]);
    await page.keyboard.up(keys.split('+')[0]);
    const taken = (await resultText(page)).split('\n');
    assert.equal(taken.length, before + 1);
    assert.equal(taken.at(line), '<option name="color">green</option>');
    history.push(taken.join('\n'));
  }
  assert.equal(await page.locator('#status').textContent(), 'Текст изменён — примените его к узлу');
  assert.equal(await page.locator('#save-result').isDisabled(), true);
  await screenshots(page, 'text-02-taken');

  // Ctrl+Z takes the text actions back one by one; the decisions stay.
  history.pop();
  for (const expected of history.reverse()) {
    await undoKey(page);
    assert.equal(await resultText(page), expected);
  }
  assert.equal(await page.locator('#status').textContent(), 'Переносите изменения стрелками в центр');
  assert.equal(await counters(page), 'Конфликтов: 2 · Изменённых узлов: 13 · Решений: 0');

  // The whole document, with its conflicts found by the text navigation.
  await page.getByRole('button', { name: 'Весь документ' }).click();
  await page.locator('#text-title').getByText('Весь документ').waitFor();
  assert.match(await page.locator('#text-counters').textContent(), /^Изменений: \d+ · Конфликтных блоков: [1-9]/);
  await page.getByRole('button', { name: 'Следующий конфликт текста' }).click();
  const active = page.locator('#pane-result .diff-block.active');
  assert.match(await active.getAttribute('class'), /conflict/);
  assert.equal(await active.isVisible(), true);
});

test('a deleted block is taken in place, its arrow hides for inserts, and server conflict lines colour their blocks', async (t) => {
  const page = await openComparison(t);
  await openText(page, 'group · a');
  // Local moved items 1 and 2 away: their block is a gap in local; the move
  // conflict colours it although the lines themselves do not conflict.
  const gap = page.locator('#pane-local .diff-block.gap').filter({ has: page.locator('.take-arrow:not([hidden])') });
  assert.match(await gap.getAttribute('class'), /conflict structural/);
  const deletion = gap.locator('.take-arrow');
  assert.equal(await deletion.getAttribute('aria-label'), 'Заменить: LOCAL, блок 2, удаление блока');

  await deletion.hover();
  await page.keyboard.down('Shift');
  await page.locator('#pane-local').hover();
  assert.equal(await deletion.isHidden(), true);
  await page.keyboard.up('Shift');
  await page.locator('#pane-local').hover();
  assert.equal(await deletion.isVisible(), true);
  await deletion.click();
  // The conflict's preview holds the three items on one line, which goes
  // as a whole.
  assert.equal(await resultText(page), '<group name="a">\n    </group>');
  await screenshots(page, 'text-03-deleted-block');
});

test('a hand edit is applied as an xml decision; a broken text is refused in place; reset and undo', async (t) => {
  const page = await openComparison(t);
  await row(page, 'settings').locator('.toggle').click();
  const id = await openText(page, 'option · color');
  const area = page.locator('#pane-result textarea').first();

  await area.fill('<option name="color">purple</option>');
  assert.equal(await page.locator('#status').textContent(), 'Текст изменён — примените его к узлу');
  await page.getByRole('button', { name: 'Применить текст узла' }).click();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  assert.equal(await counters(page), 'Конфликтов: 1 · Изменённых узлов: 13 · Решений: 1');
  assert.deepEqual(await decisionOf(page, id), { ID: id, Choice: 'xml', XML: '<option name="color">purple</option>' });
  assert.equal(await resultText(page), '<option name="color">purple</option>');
  assert.equal(await page.locator('#reset-text').isEnabled(), true);

  // A broken text: the message in the view's own line, nothing decided.
  await area.fill('<option name="color">oops');
  await page.getByRole('button', { name: 'Применить текст узла' }).click();
  await page.locator('#text-error').waitFor({ state: 'visible' });
  assert.match(await page.locator('#text-error').textContent(), /^ошибка XML узла: /);
  assert.equal(await page.locator('#error-banner').isHidden(), true);
  assert.equal(await counters(page), 'Конфликтов: 1 · Изменённых узлов: 13 · Решений: 1');
  assert.equal((await decisionOf(page, id)).XML, '<option name="color">purple</option>');
  await screenshots(page, 'text-04-refused');

  // Ctrl+Z first takes the edit back, then, under a Cyrillic layout, the
  // decision; the node stays open.
  await area.focus();
  await undoKey(page);
  assert.equal(await resultText(page), '<option name="color">purple</option>');
  assert.equal(await page.locator('#text-error').isHidden(), true);
  await page.evaluate(() =>
    document.activeElement.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'я', code: 'KeyZ', ctrlKey: true, bubbles: true, cancelable: true }),
    ),
  );
  await page.locator('#review-counters').getByText('Решений: 0').waitFor();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#text-view').isVisible(), true);
  assert.equal(await resultText(page), '<option name="color">red</option>');
  assert.equal(await decisionOf(page, id), null);

  // Reset in the text view drops the node's decision.
  await paneArrows(page, 'local').first().click();
  await page.getByRole('button', { name: 'Применить текст узла' }).click();
  await page.locator('#review-counters').getByText('Решений: 1').waitFor();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  await page.locator('#reset-text').click();
  await page.locator('#review-counters').getByText('Решений: 0').waitFor();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  assert.equal(await resultText(page), '<option name="color">red</option>');
  assert.equal(await page.locator('#reset-text').isDisabled(), true);

  // Leaving with unapplied text asks first; the page accepts the question.
  await area.fill('<option name="color">lost</option>');
  const questions = [];
  page.on('dialog', (dialog) => questions.push(dialog.message()));
  await page.getByRole('button', { name: 'К дереву' }).click();
  assert.deepEqual(questions, ['Не применённый текст будет потерян. Перейти к дереву?']);
  assert.equal(await page.locator('#review').isVisible(), true);
  assert.equal(await page.locator('#status').textContent(), 'Переносите изменения стрелками в центр');
});

test('text undo keeps the last 100 actions', async (t) => {
  const page = await openComparison(t);
  await row(page, 'settings').locator('.toggle').click();
  await openText(page, 'option · color');
  const area = page.locator('#pane-result textarea').first();
  for (let edit = 1; edit <= 101; edit++) {
    await area.fill(`<option name="color">${edit}</option>`);
  }
  await area.focus();
  for (let undo = 0; undo < 100; undo++) {
    await undoKey(page);
  }
  // The first edit's own state is gone; nothing is left to undo in the text
  // and, with the edits unapplied, no decision is undone either.
  assert.equal(await resultText(page), '<option name="color">1</option>');
  assert.equal(await page.locator('#undo').isDisabled(), true);
  await undoKey(page);
  assert.equal(await resultText(page), '<option name="color">1</option>');
  assert.equal(await counters(page), 'Конфликтов: 2 · Изменённых узлов: 13 · Решений: 0');
});
