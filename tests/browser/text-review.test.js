// The text view of a node against a real session: blocks taken from both
// sides in the three modes, a deleted block, a hand edit applied as an "xml"
// decision, a refused text, reset, and Ctrl+Z over text actions first and
// decisions after.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { workFolder, startHost, mergeArgs, openPage, closeBrowser, screenshots } from './host.js';
import { openComparison, row } from './comparison-fixtures.js';

after(closeBrowser);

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
  const { page } = await openComparison(t);
  await row(page, 'settings').locator('.toggle').click();
  await openText(page, 'option · color');
  assert.equal(await page.locator('#text-title').textContent(), 'option · color');
  assert.equal(await page.locator('#text-counters').textContent(), 'Изменений: 1 · Конфликтных блоков: 1');
  assert.match(await page.locator('#pane-result .diff-block').first().getAttribute('class'), /conflict/);
  assert.equal(await resultText(page), '<option name="color">red</option>');
  await screenshots(page, 'text-01-conflict');

  const steps = [
    ['replace', 'remote', [], 'Заменить: REMOTE, блок 1, строки 1–1', '<option name="color">green</option>'],
    [
      'above',
      'local',
      ['Shift'],
      'Вставить выше: LOCAL, блок 1, строки 1–1',
      '<option name="color">blue</option>\n<option name="color">green</option>',
    ],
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
  const { page } = await openComparison(t);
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
  const { page } = await openComparison(t);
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

test('redo takes back undone text actions before decisions, and a new action ends them', async (t) => {
  const { page } = await openComparison(t);
  await row(page, 'settings').locator('.toggle').click();
  const id = await openText(page, 'option · color');
  const area = page.locator('#pane-result textarea').first();
  const option = (color) => `<option name="color">${color}</option>`;
  const redoKeys = ['Control+Shift+KeyZ', 'Control+KeyY'];

  await paneArrows(page, 'remote').first().click();
  await area.fill(option('purple'));
  await undoKey(page);
  await undoKey(page);
  assert.equal(await resultText(page), option('red'));
  assert.equal(await page.locator('#redo').isEnabled(), true);
  for (const [keys, expected] of [
    [redoKeys[0], option('green')],
    [redoKeys[1], option('purple')],
  ]) {
    await page.keyboard.press(keys);
    assert.equal(await resultText(page), expected, keys);
  }
  assert.equal(await page.locator('#status').textContent(), 'Текст изменён — примените его к узлу');
  assert.equal(await page.locator('#redo').isDisabled(), true);

  // A new action after an undo: nothing is left to redo.
  await undoKey(page);
  await paneArrows(page, 'local').first().click();
  const taken = await resultText(page);
  assert.equal(await page.locator('#redo').isDisabled(), true);
  await page.keyboard.press(redoKeys[1]);
  assert.equal(await resultText(page), taken);

  // With a decision to redo as well, the text's own redo comes first.
  await page.getByRole('button', { name: 'Применить текст узла' }).click();
  await page.locator('#review-counters').getByText('Решений: 1').waitFor();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  await undoKey(page);
  await page.locator('#review-counters').getByText('Решений: 0').waitFor();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  await paneArrows(page, 'remote').first().click();
  await undoKey(page);
  assert.equal(await resultText(page), option('red'));
  await page.locator('#redo').click();
  assert.equal(await resultText(page), option('green'));
  assert.match(await counters(page), /Решений: 0$/);
  assert.equal(await decisionOf(page, id), null);
});

test('text undo keeps the last 100 actions', async (t) => {
  const { page } = await openComparison(t);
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

// A document of a few thousand lines: in its first half local and remote
// each change every fortieth option of their own, then a long run stays
// unchanged, and near the end both change two options differently. Its
// whole text is far taller than the view.
function writeLargeFixture(work, count) {
  const rules = `<?xml version="1.0" encoding="UTF-8"?>
<tarnel version="2">
  <profile root="catalog">
    <rule selector="{}option" mode="attribute" order="significant" origin="manual"><field name="name"></field></rule>
  </profile>
</tarnel>
`;
  const options = (value) =>
    Array.from({ length: count }, (_, index) => `    <option name="o${index}">${value(index)}</option>`).join('\n');
  const catalog = (value) =>
    `<?xml version="1.0" encoding="UTF-8"?>\n<catalog>\n  <settings>\n${options(value)}\n  </settings>\n</catalog>\n`;
  const conflicting = (index) => index === count - 100 || index === count - 60;
  work.write('rules.xml', rules);
  work.write(
    'base.xml',
    catalog((index) => `v${index}`),
  );
  const changed = (index, every) => (index < count / 2 && index % 40 === every) || conflicting(index);
  work.write(
    'local.xml',
    catalog((index) => (changed(index, 7) ? `local ${index}` : `v${index}`)),
  );
  work.write(
    'remote.xml',
    catalog((index) => (changed(index, 27) ? `remote ${index}` : `v${index}`)),
  );
}

// The result text the view holds, drawn or not.
function wholeResult(page) {
  return page.evaluate(async () => (await import('/text-review.js')).textResult());
}

// The chunk whose result block holds a line with this text, when drawn.
function drawnChunkWith(page, line) {
  return page.evaluate((wanted) => {
    const area = [...document.querySelectorAll('#pane-result textarea')].find((each) => each.value.includes(wanted));
    return area ? Number(area.closest('[data-chunk]').dataset.chunk) : null;
  }, line);
}

// The number of the chunk holding a result line, as the line diff cuts the
// whole document's texts.
function chunkNumberOf(page, line) {
  return page.evaluate(async (wanted) => {
    const LineDiff = await import('/line-diff.js');
    const reply = await fetch('/api/node?id=root', {
      headers: { Authorization: 'Bearer ' + sessionStorage.getItem('tarnel-token') },
    });
    const { XML, ResultXML } = await reply.json();
    const chunks = LineDiff.align(XML[0], XML[1], ResultXML, XML[2]);
    return chunks.findIndex((chunk) => chunk.values[2].some((each) => each.includes(wanted))) + 1;
  }, line);
}

function paneTops(page) {
  return page.evaluate(() =>
    ['local', 'result', 'remote'].map((pane) => document.getElementById('pane-' + pane).scrollTop),
  );
}

// Scrolls the result pane with the mouse wheel until the line is drawn;
// gives its chunk.
async function scrollTo(page, line, lineNumber) {
  const box = await page.locator('#pane-result').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const [, top] = await paneTops(page);
  await page.mouse.wheel(0, lineNumber * 18 - 300 - top);
  await page.waitForFunction(
    (wanted) => [...document.querySelectorAll('#pane-result textarea')].some((each) => each.value.includes(wanted)),
    line,
  );
  return drawnChunkWith(page, line);
}

test('the whole document of a large text takes, edits and applies blocks drawn only after scrolling', async (t) => {
  const count = 3000;
  const work = workFolder(t);
  writeLargeFixture(work, count);
  const host = await startHost(t, work, mergeArgs(work));
  const page = await openPage(t, host);
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await page.locator('#busy').waitFor({ state: 'hidden' });
  // The page starts at the first conflict, which is opened first.
  await openText(page, `option · o${count - 100}`);
  await page.getByRole('button', { name: 'Весь документ' }).click();
  await page.locator('#text-title').getByText('Весь документ').waitFor();
  const original = await wholeResult(page);
  const lineOf = (text) => original.split('\n').findIndex((line) => line.includes(text));

  // Far down, inside the long unchanged run, an option gets a hand edit; it
  // is not drawn before the panes are scrolled there.
  const edited = `<option name="o${count - 213}">v${count - 213}</option>`;
  assert.equal(await drawnChunkWith(page, edited), null);
  const editChunk = await scrollTo(page, edited, lineOf(edited));
  const [localTop, resultTop, remoteTop] = await paneTops(page);
  assert.ok(resultTop > 0);
  assert.deepEqual([localTop, remoteTop], [resultTop, resultTop]);
  const area = page.locator(`#pane-result [data-chunk="${editChunk}"] textarea`);
  const [, first, last] = (await area.getAttribute('aria-label')).match(/^Результат · строки (\d+)–(\d+)$/).map(Number);
  assert.ok(first <= lineOf(edited) + 1 && lineOf(edited) + 1 <= last);
  await area.evaluate(
    (element, value) => {
      const at = element.value.indexOf(value) + value.indexOf('v');
      element.focus();
      element.setSelectionRange(at, at + value.length - 2);
    },
    `>v${count - 213}<`,
  );
  await page.keyboard.insertText('by hand');
  const handEdited = original.replace(edited, `<option name="o${count - 213}">by hand</option>`);
  assert.equal(await wholeResult(page), handEdited);

  // With the focus back at the top, the edited block is dropped from the
  // page once the panes scroll past it; the edit stays and is drawn again.
  await page.mouse.wheel(0, -(await paneTops(page))[1]);
  await page.waitForFunction(() => document.getElementById('pane-result').scrollTop === 0);
  await page.locator('#pane-result textarea').first().focus();
  const conflict = `<option name="o${count - 60}">v${count - 60}</option>`;
  const conflictChunk = await scrollTo(page, conflict, lineOf(conflict));
  assert.equal(await drawnChunkWith(page, 'by hand'), null);
  assert.equal(await scrollTo(page, 'by hand', lineOf(edited)), editChunk);
  assert.equal(await scrollTo(page, conflict, lineOf(conflict)), conflictChunk);

  // The conflict's remote line replaces the result's; undone, and taken
  // again, it leaves the hand edit alone.
  const remoteArrow = page.locator(`#pane-remote [data-chunk="${conflictChunk}"] .take-arrow`);
  assert.equal(
    await remoteArrow.getAttribute('aria-label'),
    `Заменить: REMOTE, блок ${await chunkNumberOf(page, conflict)}, строки ${lineOf(conflict) + 1}–${lineOf(conflict) + 1}`,
  );
  const taken = handEdited.replace(conflict, `<option name="o${count - 60}">remote ${count - 60}</option>`);
  await remoteArrow.click();
  assert.equal(await wholeResult(page), taken);
  await screenshots(page, 'text-05-whole-document');
  await undoKey(page);
  assert.equal(await wholeResult(page), handEdited);
  await page.locator(`#pane-remote [data-chunk="${conflictChunk}"] .take-arrow`).click();
  assert.equal(await wholeResult(page), taken);

  await page.getByRole('button', { name: 'Применить текст узла' }).click();
  await page.locator('#review-counters').getByText('Решений: 1').waitFor();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  assert.deepEqual(await decisionOf(page, 'root'), { ID: 'root', Choice: 'xml', XML: taken });
  assert.equal(await wholeResult(page), taken);
});

test('a taken conflict block looks resolved, leaves the count and the navigation, and stays active', async (t) => {
  const { page } = await openComparison(t);
  await openText(page, 'group · a');
  const counterText = () => page.locator('#text-counters').textContent();
  const conflictsLeft = async () => Number((await counterText()).match(/Конфликтных блоков: (\d+)/)[1]);
  const before = await conflictsLeft();
  assert.ok(before >= 1);

  await page.locator('#text-next-conflict').click();
  const active = () => page.locator('#pane-result .diff-block.active').getAttribute('data-chunk');
  const taken = await active();
  await page.locator('#pane-local .diff-block.active .take-arrow').click();
  assert.equal(await active(), taken, 'the active block stays where the take was');
  assert.match(await page.locator('#pane-result .diff-block.active').getAttribute('class'), /resolved/);
  assert.doesNotMatch(await page.locator('#pane-result .diff-block.active').getAttribute('class'), /conflict/);
  const left = await conflictsLeft();
  assert.ok(left < before, await counterText());
  await screenshots(page, 'text-06-resolved-block');

  // The conflict navigation passes over the resolved block.
  for (let step = 0; step < left; step++) {
    await page.locator('#text-next-conflict').click();
    assert.notEqual(await active(), taken);
  }
  // Undo brings the conflict back.
  await page.locator('#undo').click();
  assert.equal(await conflictsLeft(), before, await counterText());
});

test('XML is coloured, and inside a changed line only the words that differ are marked', async (t) => {
  const { page } = await openComparison(t);
  await row(page, 'settings').locator('.toggle').click();
  await openText(page, 'option · color');
  const marks = (pane) => page.locator(`#pane-${pane} .diff-block .block-marks mark`).allTextContents();
  assert.deepEqual(await marks('local'), ['blue']);
  assert.deepEqual(await marks('remote'), ['green']);
  // XML colouring: tag and attribute names, the value with its quotes.
  const kinds = (kind) => page.locator(`#pane-local .block-marks .${kind}`).allTextContents();
  assert.deepEqual(await kinds('xml-tag'), ['option', 'option']);
  assert.deepEqual(await kinds('xml-attribute'), ['name']);
  assert.deepEqual(await kinds('xml-value'), ['"color"']);
  // The mark lies exactly under its word in the text area.
  const [mark, area] = await Promise.all([
    page.locator('#pane-local .block-marks mark').first().boundingBox(),
    page.locator('#pane-local .diff-block:has(mark) textarea').boundingBox(),
  ]);
  const expectedLeft = await page.locator('#pane-local .diff-block:has(mark) textarea').evaluate((element) => {
    const probe = document.createElement('span');
    probe.style.font = getComputedStyle(element).font;
    probe.style.whiteSpace = 'pre';
    probe.style.position = 'absolute';
    probe.textContent = element.value.slice(0, element.value.indexOf('blue'));
    document.body.append(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    return width;
  });
  assert.ok(Math.abs(mark.x - area.x - expectedLeft) < 1.5, `${mark.x - area.x} vs ${expectedLeft}`);
  await screenshots(page, 'text-07-marks-in-lines');
});

test('"Без пробелов" hides differences of white space alone and keeps the texts', async (t) => {
  const { page } = await openComparison(t);
  await openText(page, 'catalog');
  const changes = async () => Number((await page.locator('#text-counters').textContent()).match(/Изменений: (\d+)/)[1]);
  const before = await changes();
  const result = await resultText(page);
  await page.getByLabel('Без пробелов').check();
  await page.waitForFunction(() => document.querySelectorAll('#pane-result .diff-block textarea').length > 0);
  assert.ok((await changes()) <= before);
  assert.equal(await resultText(page), result, 'the result stays as it was');
  await page.getByLabel('Без пробелов').uncheck();
  assert.equal(await changes(), before);
});

// One option whose text runs far past the pane, changed by local near its
// end, and, a few unchanged options further on, a short one changed by
// remote.
function writeLongLineFixture(work) {
  const rules = `<?xml version="1.0" encoding="UTF-8"?>
<tarnel version="2">
  <profile root="catalog">
    <rule selector="{}option" mode="attribute" order="significant" origin="manual"><field name="name"></field></rule>
  </profile>
</tarnel>
`;
  const words = Array.from({ length: 120 }, (_, index) => `word${index}`).join(' ');
  const catalog = (long, short) =>
    `<?xml version="1.0" encoding="UTF-8"?>\n<catalog>\n  <option name="long">${long}</option>\n` +
    [1, 2, 3].map((index) => `  <option name="same${index}">${index}</option>\n`).join('') +
    `  <option name="short">${short}</option>\n</catalog>\n`;
  work.write('rules.xml', rules);
  work.write('base.xml', catalog(words, 'a'));
  work.write('local.xml', catalog(words.replace('word118', 'WORD118'), 'a'));
  work.write('remote.xml', catalog(words, 'b'));
}

test('"Перенос строк" brings a change far along a long line into the pane', async (t) => {
  const { page } = await openComparison(t, { writeFixture: writeLongLineFixture });
  await openText(page, 'option · long');
  const wrapped = page.getByLabel('Перенос строк');
  assert.equal(await wrapped.isChecked(), false, 'off at first');
  // The mark on the changed letters, drawn behind the text area.
  const mark = page.locator('#pane-local .block-marks mark', { hasText: 'WORD' });
  const inside = async () => {
    const [box, pane] = await Promise.all([mark.boundingBox(), page.locator('#pane-local').boundingBox()]);
    return box.x >= pane.x && box.x + box.width <= pane.x + pane.width && box.y + box.height <= pane.y + pane.height;
  };
  const blocks = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('#pane-local .diff-block textarea')].map((area) => ({
        height: area.clientHeight,
        fits: area.scrollHeight <= area.clientHeight,
      })),
    );
  const column = (await page.locator('#pane-local textarea').first().inputValue()).indexOf('WORD118');
  assert.ok(column > 840, `the change is at column ${column}`);
  assert.equal(await inside(), false, 'the change lies past the pane');

  await wrapped.check();
  assert.equal(await inside(), true, 'the change is in the pane');
  const noScroll = await page.evaluate(() => {
    const pane = document.getElementById('pane-local');
    return pane.scrollWidth <= pane.clientWidth;
  });
  assert.ok(noScroll, 'nothing to scroll sideways');
  const tall = await blocks();
  assert.ok(tall[0].height > 18, 'the long line takes several rows');
  assert.ok(
    tall.every((block) => block.fits),
    'every wrapped text fits its block',
  );
  // The line numbers keep to the lines: one number for the wrapped line.
  assert.match(await page.locator('#pane-local .line-numbers').first().textContent(), /^\d+\n+$/);
  await screenshots(page, 'text-08-wrapped-lines');

  await wrapped.uncheck();
  assert.equal((await blocks())[0].height, 18);
  assert.equal(await inside(), false);
});

test('with wrap off, stepping to a change scrolls sideways to where its lines differ', async (t) => {
  const { page } = await openComparison(t, { writeFixture: writeLongLineFixture });
  await openText(page, 'catalog');
  // Whether a mark on changed letters lies wholly inside its pane.
  const inside = async (mark, pane) => {
    const [box, frame] = await Promise.all([mark.boundingBox(), page.locator(pane).boundingBox()]);
    return box !== null && box.x >= frame.x && box.x + box.width <= frame.x + frame.width;
  };
  const long = page.locator('#pane-local .block-marks mark', { hasText: 'WORD' });
  const short = page.locator('#pane-remote .diff-block.active .block-marks mark', { hasText: /^b$/ });
  const left = () => page.evaluate(() => document.getElementById('pane-result').scrollLeft);
  const next = page.getByRole('button', { name: 'Следующее изменение текста' });
  assert.equal(await inside(long, '#pane-local'), false, 'the change lies past the pane');

  await next.click();
  assert.equal(await inside(long, '#pane-local'), true, 'the long line scrolled to its change');
  assert.ok((await left()) > 0);
  await screenshots(page, 'text-09-scrolled-to-change');

  await next.click();
  assert.equal(await inside(short, '#pane-remote'), true);
  assert.equal(await left(), 0, "a change near the lines' start shows them from the start");

  // The conflict keys and the previous change step the same way.
  await page.keyboard.press('Alt+Shift+ArrowUp');
  assert.equal(await inside(long, '#pane-local'), true);
});

test('with wrap off, finding text far along a long line scrolls sideways to it', async (t) => {
  const { page } = await openComparison(t, { writeFixture: writeLongLineFixture });
  await openText(page, 'catalog');
  const mark = page.locator('#pane-local .block-marks mark', { hasText: 'WORD' });
  const inside = async () => {
    const [box, frame] = await Promise.all([mark.boundingBox(), page.locator('#pane-local').boundingBox()]);
    return box !== null && box.x >= frame.x && box.x + box.width <= frame.x + frame.width;
  };
  const left = () => page.evaluate(() => document.getElementById('pane-result').scrollLeft);
  const find = async (query) => {
    await page.locator('#text-find').fill(query);
    await page.locator('#text-find').press('Enter');
  };
  assert.equal(await inside(), false, 'the match lies past the pane');

  // Lower case finds the changed letters too.
  await page.keyboard.press('Control+f');
  await find('word118');
  assert.equal(await inside(), true, 'the long line scrolled to the match');
  assert.ok((await left()) > 0);

  await find('same2');
  assert.equal(await left(), 0, "a match near the lines' start shows them from the start");
});
