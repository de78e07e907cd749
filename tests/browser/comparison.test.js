// The comparison step of the merge page against a real session: take
// arrows, marks and counters, the conflict bar through a move conflict, the
// keyboard, and a saved result equal to the same decisions sent directly.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { workFolder, startHost, mergeArgs, closeBrowser, screenshots } from './host.js';
import { openComparison, writeLongFixture, settled } from './comparison-fixtures.js';

after(closeBrowser);

// The n-th drawn row with this name.
// Two frames: the redraw a scroll asks for has run.
function drawn(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

function row(page, name, n = 0) {
  return page
    .locator('#review .tree-row[role="treeitem"]')
    .filter({ has: page.locator('.node-name', { hasText: new RegExp(`^${name}$`) }) })
    .nth(n);
}

function text(page, id) {
  return page.locator('#' + id).textContent();
}

function absentCells(row) {
  return row.locator('.cell.value.absent').evaluateAll((cells) => cells.map((cell) => cell.classList[2]));
}

async function expand(page, name) {
  const target = row(page, name);
  if ((await target.getAttribute('aria-expanded')) === 'false') {
    await target.locator('.toggle').click();
  }
}

// Sends the decisions to a second session over the same files and saves it.
async function replay(t, work, decisions) {
  const twin = workFolder(t);
  for (const name of ['rules.xml', 'base.xml', 'local.xml', 'remote.xml']) {
    twin.write(name, work.read(name));
  }
  const host = await startHost(t, twin, mergeArgs(twin));
  const token = new URL(host.url).hash.slice(1);
  const call = async (path, body) => {
    const reply = await fetch(host.origin + '/api/' + path, {
      method: 'POST',
      headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    assert.equal(reply.status, 200, await reply.clone().text());
    return reply.json();
  };
  await call('compare', {});
  for (const decision of decisions) {
    await call('resolve', decision);
  }
  await call('save', { Choice: 'merged' });
  assert.equal(await host.exited, 0);
  return readFileSync(twin.file('out.xml'));
}

test('arrows, marks, counters and the conflict bar lead to a saved result equal to the same decisions sent directly', async (t) => {
  const { work, host, page } = await openComparison(t);
  const decisions = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/api/resolve')) {
      decisions.push(JSON.parse(request.postData()));
    }
  });

  // The move conflict comes first and is visited part by part.
  assert.equal(await text(page, 'review-counters'), 'Конфликтов: 2 · Изменённых узлов: 13 · Решений: 0');
  assert.equal(await text(page, 'conflict-position'), '1 из 2 · участок 1 из 4');
  assert.equal(await text(page, 'conflict-label'), 'groups');
  assert.equal(await text(page, 'selected-name'), 'item · 1');
  await screenshots(page, 'compare-01-tree');
  for (const part of [2, 3, 4]) {
    await page.getByRole('button', { name: '↓ Конфликт' }).click();
    assert.equal(await text(page, 'conflict-position'), `1 из 2 · участок ${part} из 4`);
  }
  await page.getByRole('button', { name: '↓ Конфликт' }).click();
  assert.equal(await text(page, 'conflict-position'), '2 из 2');
  assert.equal(await text(page, 'conflict-label'), 'option · color');
  await page.getByRole('button', { name: '↑ Конфликт' }).click();
  assert.equal(await text(page, 'conflict-position'), '1 из 2 · участок 4 из 4');

  // A row only in remote is merged: nothing in local; a row only in local
  // (the moved item's new place, held back by the conflict) is missing from
  // the result and remote and offers its local version.
  await expand(page, 'settings');
  const added = row(page, 'option · new');
  assert.deepEqual(await absentCells(added), ['local']);
  assert.equal(await added.locator('.cell.value.local').textContent(), '—');
  const moved = row(page, 'item · 1', 1);
  assert.deepEqual(await absentCells(moved), ['result', 'remote']);
  assert.equal(await moved.getByRole('button', { name: 'Взять LOCAL: item · 1' }).count(), 1);
  assert.equal(await moved.getByRole('button', { name: /Взять REMOTE/ }).count(), 0);

  // Taking remote on the conflicting option removes the current conflict:
  // the bar moves to the conflict now at its place, the last one.
  await page.getByRole('button', { name: '↓ Конфликт' }).click();
  const color = row(page, 'option · color');
  assert.match(await color.getAttribute('class'), /conflict/);
  assert.equal(await color.locator('.mark').textContent(), '!');
  await color.getByRole('button', { name: 'Взять REMOTE: option · color' }).click();
  await settled(page);
  assert.equal(await text(page, 'review-counters'), 'Конфликтов: 1 · Изменённых узлов: 13 · Решений: 1');
  assert.equal(await color.locator('.mark').textContent(), '✓');
  assert.match(await color.getAttribute('class'), /resolved/);
  assert.equal(await color.locator('.cell.value.result .value-text').textContent(), '@name = color\ngreen');
  assert.equal(await color.getByRole('button', { name: /Взять REMOTE/ }).count(), 0);
  assert.equal(await color.locator('.origin.remote').count(), 1);
  assert.equal(await text(page, 'conflict-position'), '1 из 1');
  assert.equal(await text(page, 'selected-name'), 'option · color');

  // Each part of the move takes local: the old places go, the new stay.
  await page.getByRole('button', { name: 'groups Перемещение между родителями' }).click();
  for (let part = 0; part < 4; part++) {
    const current = page.locator('#review .tree-row.current');
    await current.getByRole('button', { name: /Взять LOCAL/ }).click();
    await settled(page);
    if (part < 3) {
      await page.getByRole('button', { name: '↓ Конфликт' }).click();
    }
  }
  assert.equal(await page.locator('#conflict-bar').isHidden(), true);
  assert.equal(await text(page, 'result-hint'), 'Все конфликты решены. Можно сохранить результат.');
  assert.equal(await text(page, 'status'), 'Результат готов к сохранению');
  assert.equal(await text(page, 'review-counters'), 'Конфликтов: 0 · Изменённых узлов: 13 · Решений: 5');
  await screenshots(page, 'compare-02-resolved');

  // Undo brings the last decision back, and its conflict with it (now
  // about the one part still undecided).
  await page.getByRole('button', { name: 'Отменить', exact: true }).click();
  await settled(page);
  assert.equal(await text(page, 'conflict-position'), '1 из 1');
  await page
    .locator('#review .tree-row.current')
    .getByRole('button', { name: /Взять LOCAL/ })
    .click();
  await settled(page);
  decisions.splice(decisions.length - 2, 1); // the undone one

  await page.getByRole('button', { name: 'Сохранить результат' }).click();
  assert.equal(await host.exited, 0);
  const saved = readFileSync(work.file('out.xml'));
  assert.match(saved.toString(), /<option name="color">green<\/option>/);
  assert.match(saved.toString(), /<option name="new">n<\/option>/);
  assert.deepEqual(saved, await replay(t, work, decisions));
});

test('decisions on a node and its branch: accept the result, reset, and a child of a decided node', async (t) => {
  const { page } = await openComparison(t);
  await expand(page, 'settings');
  await row(page, 'settings').click();
  await page.getByRole('button', { name: 'Принять результат узла' }).click();
  await settled(page);
  assert.equal(await text(page, 'review-counters'), 'Конфликтов: 1 · Изменённых узлов: 13 · Решений: 1');
  // Children of a decided node show as resolved and can still be taken.
  const size = row(page, 'option · size');
  assert.equal(await size.locator('.mark').textContent(), '✓');
  await size.getByRole('button', { name: 'Взять REMOTE: option · size' }).click();
  await settled(page);
  // The take is folded into the branch's decision, yet counts as the user's own.
  assert.equal(await text(page, 'review-counters'), 'Конфликтов: 1 · Изменённых узлов: 13 · Решений: 2');
  assert.equal(await size.locator('.cell.value.result .value-text').textContent(), '@name = size\nbig');

  await row(page, 'settings').click();
  assert.equal(await page.locator('#reset-node').isEnabled(), true);
  await page.getByRole('button', { name: 'Отменить решение' }).click();
  await settled(page);
  assert.equal(await text(page, 'review-counters'), 'Конфликтов: 2 · Изменённых узлов: 13 · Решений: 0');
  assert.equal(await page.locator('#reset-node').isDisabled(), true);

  // A refusal shows in the banner and changes nothing.
  await page.route('**/api/resolve', (route) =>
    route.fulfill({ status: 400, contentType: 'application/json', body: '{"Error":"узел не найден"}' }),
  );
  await size.getByRole('button', { name: 'Взять REMOTE: option · size' }).click();
  await page.locator('#error-banner').getByText('узел не найден').waitFor();
  assert.equal(await text(page, 'review-counters'), 'Конфликтов: 2 · Изменённых узлов: 13 · Решений: 0');
});

test('the tree, the arrows and the bars work from the keyboard, with visible focus', async (t) => {
  const { page } = await openComparison(t);
  const focusedName = () =>
    page.evaluate(() => document.activeElement.getAttribute('aria-label') || document.activeElement.textContent.trim());

  // The selected row holds the focus; arrows walk and fold the tree.
  assert.equal(await focusedName(), 'item · 1, конфликт');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focusedName(), 'item · 2, конфликт');
  await page.keyboard.press('Home');
  assert.equal(await focusedName(), 'catalog, конфликт');
  await page.keyboard.press('End');
  assert.equal(await focusedName(), 'settings, конфликт');
  await page.keyboard.press('ArrowRight');
  assert.equal(await row(page, 'settings').getAttribute('aria-expanded'), 'true');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focusedName(), 'option · color, конфликт');
  assert.equal(await text(page, 'conflict-position'), '2 из 2');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focusedName(), 'settings, конфликт');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await row(page, 'settings').getAttribute('aria-expanded'), 'false');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');

  // Tab reaches the selected row's arrows; Enter takes.
  await page.keyboard.press('Tab');
  assert.equal(await focusedName(), 'Взять LOCAL: option · color');
  assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid');
  await screenshots(page, 'compare-03-keyboard');
  await page.keyboard.press('Tab');
  assert.equal(await focusedName(), 'Взять REMOTE: option · color');
  await page.keyboard.press('Enter');
  await settled(page);
  assert.equal(await text(page, 'review-counters'), 'Конфликтов: 1 · Изменённых узлов: 13 · Решений: 1');
  // The taken arrow is gone; the focus stays on its row.
  assert.equal(await focusedName(), 'option · color, решено');

  // Ctrl+Z in the tree undoes the decision, also under a Cyrillic layout,
  // where the key gives "я".
  await page.evaluate(() =>
    document.activeElement.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'я', code: 'KeyZ', ctrlKey: true, bubbles: true, cancelable: true }),
    ),
  );
  await page.locator('#review-counters').getByText('Решений: 0').waitFor();

  // Enter opens the text; the conflict list opens and jumps from the keyboard.
  await page.keyboard.press('Enter');
  await page.locator('#text-view').waitFor({ state: 'visible' });
  assert.equal(await text(page, 'text-title'), 'option · color');
  await page.getByRole('button', { name: 'К дереву' }).click();
  await page.getByRole('button', { name: 'Все конфликты' }).focus();
  await page.keyboard.press('Enter');
  assert.equal(await text(page, 'conflict-dialog-title'), 'Конфликты: 2');
  // Taking the option's conflict away made the move conflict current; its
  // path is written with the document's own names.
  assert.equal(
    await focusedName(),
    '1. groups/catalog/groupsПеремещение между родителями: ["{}item","1"]; ["{}item","2"]',
  );
  await screenshots(page, 'compare-04-conflict-list');
  await page.keyboard.press('Tab');
  assert.equal(
    await focusedName(),
    '2. option · color/catalog/settings/optionтекст или смешанное содержимое изменены по-разному',
  );
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#conflict-dialog').isVisible(), false);
  assert.equal(await text(page, 'conflict-position'), '2 из 2');
  assert.equal(await focusedName(), 'option · color, конфликт');
});

test('a long branch draws only the rows near the viewport, pins its ancestors and scrolls its values together', async (t) => {
  const { page } = await openComparison(t, { writeFixture: (work) => writeLongFixture(work, 3000) });
  // The only conflict is the last option: its branch opens and it is shown.
  const last = row(page, 'option · o2999');
  assert.equal(await last.getAttribute('aria-selected'), 'true');
  assert.equal(await last.isVisible(), true);
  assert.ok((await page.locator('#review .tree-row').count()) < 80);
  assert.deepEqual(await page.locator('#review .pinned-rows .node-name').allTextContents(), ['catalog', 'settings']);
  await screenshots(page, 'compare-05-long-branch');

  // A long jump scrolls, and the rows are drawn again on the next frame:
  // the focus is checked once the page has settled.
  await page.keyboard.press('Home');
  await drawn(page);
  assert.equal(await row(page, 'catalog').evaluate((element) => element === document.activeElement), true);
  await page.keyboard.press('End');
  await drawn(page);
  assert.equal(await last.evaluate((element) => element === document.activeElement), true);
  await page.keyboard.press('PageUp');
  const focused = await page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  assert.match(focused, /^option · o29\d\d, изменено$/);

  // The value columns scroll sideways together.
  const bars = page.locator('.value-scrollbar');
  await bars.nth(1).evaluate((bar) => (bar.scrollLeft = 40));
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.value-scrollbar')].every((bar) => bar.scrollLeft === 40),
  );
  assert.equal(
    await page
      .locator('#review .tree-row.current .value-text')
      .first()
      .evaluate((text) => text.style.transform),
    'translateX(-40px)',
  );
});
