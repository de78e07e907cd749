// After each change the comparison reads only the rows changed since its
// last reply and patches them into its tree. After decisions, an undo and a
// reset, what it shows must equal what a full reload of the same page shows,
// and its tree, opened fully, what a freshly opened page draws of a fresh
// full reply.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { workFolder, startHost, mergeArgs, openPage, closeBrowser } from './host.js';
import { writeComparisonFixture, row, settled } from './comparison-fixtures.js';

after(closeBrowser);

// Tall enough for every row of the fixture to be drawn at once.
const viewport = { width: 1280, height: 2400 };

async function click(page, locator) {
  await locator.click();
  await settled(page);
}

// Everything the comparison shows of its rows and around them. The
// selection is left out with `withSelection` false, for pages that chose
// differently.
function shown(page, withSelection = true) {
  return page.evaluate((withSelection) => {
    const rows = [...document.querySelectorAll('#review .tree-row[role="treeitem"]')].map((element) => ({
      id: element.dataset.id,
      classes: [...element.classList].filter((name) => withSelection || name !== 'current'),
      level: element.getAttribute('aria-level'),
      expanded: element.getAttribute('aria-expanded'),
      label: element.getAttribute('aria-label'),
      top: element.style.top,
      height: element.style.height,
      cells: [...element.querySelectorAll('.cell')].map((cell) => [cell.className, cell.textContent]),
      arrows: [...element.querySelectorAll('[data-take]')].map((arrow) => arrow.getAttribute('aria-label')),
      origin: [...element.querySelectorAll('.origin')].map((marker) => marker.className),
    }));
    if (!withSelection) {
      return { rows };
    }
    const text = (id) => document.getElementById(id).textContent;
    return {
      rows,
      height: document.querySelector('#review .tree-canvas').style.height,
      counters: text('review-counters'),
      selected: text('selected-name'),
      resetEnabled: !document.getElementById('reset-node').disabled,
      bar: document.getElementById('conflict-bar').hidden ? null : [text('conflict-position'), text('conflict-label')],
    };
  }, withSelection);
}

async function expandAll(page) {
  for (;;) {
    const toggle = page.locator('#review .tree-row[role="treeitem"][aria-expanded="false"] .toggle').first();
    if ((await toggle.count()) === 0) {
      return;
    }
    await toggle.click();
  }
}

async function until(condition) {
  while (!condition()) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The navigation replies the page reads: whether each was full, and how
// many rows it carried.
function watchNavigation(page) {
  const replies = [];
  page.on('response', async (response) => {
    if (new URL(response.url()).pathname === '/api/navigation') {
      const reply = await response.json();
      replies.push({ full: reply.Full, rows: (reply.Rows || []).length });
    }
  });
  return replies;
}

test('after decisions, an undo and a reset the patched tree equals a full reload and a fresh page', async (t) => {
  const work = workFolder(t);
  writeComparisonFixture(work);
  const host = await startHost(t, work, mergeArgs(work));
  const page = await openPage(t, host, viewport);
  const replies = watchNavigation(page);
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await settled(page);

  // A part of the move conflict, the option conflict, a plain change, an
  // undo, a decision on a branch, and its reset (which takes back the
  // decisions inside the branch as well).
  await click(page, page.locator('#review .tree-row.current').getByRole('button', { name: /Взять LOCAL/ }));
  await row(page, 'settings').locator('.toggle').click();
  await click(page, row(page, 'option · color').getByRole('button', { name: /Взять REMOTE/ }));
  await click(page, row(page, 'option · size').getByRole('button', { name: /Взять REMOTE/ }));
  await click(page, page.getByRole('button', { name: 'Отменить', exact: true }));
  await row(page, 'settings').click();
  await click(page, page.getByRole('button', { name: 'Принять результат узла' }));
  await row(page, 'settings').click();
  await click(page, page.getByRole('button', { name: 'Отменить решение' }));
  assert.equal(
    await page.locator('#review-counters').textContent(),
    'Конфликтов: 2 · Изменённых узлов: 13 · Решений: 1',
  );

  // Every reply after the first carried only what changed.
  await until(() => replies.length === 7);
  assert.equal(replies[0].full, true);
  for (const reply of replies.slice(1)) {
    assert.equal(reply.full, false);
    assert.ok(reply.rows < replies[0].rows, JSON.stringify(replies));
  }
  assert.ok(
    replies.slice(1).every((reply) => reply.rows > 0),
    JSON.stringify(replies),
  );

  // The same page reloading every row shows the same: rows, expansion,
  // selection, the current conflict.
  const patched = await shown(page);
  await page.route('**/api/navigation?since=*', (route) =>
    route.continue({
      url: route
        .request()
        .url()
        .replace(/since=\d+/, 'since='),
    }),
  );
  await page.evaluate(async () => (await import('/review.js')).loadTree());
  await page.unroute('**/api/navigation?since=*');
  assert.equal(replies.at(-1).full, true);
  assert.deepEqual(await shown(page), patched);

  // Opened fully, the tree holds the rows of a fresh full reply, in order,
  // drawn as a freshly opened page draws them.
  await expandAll(page);
  const fresh = await openPage(t, host, viewport);
  await fresh.locator('#comparison-view').waitFor({ state: 'visible' });
  await settled(fresh);
  await expandAll(fresh);
  const drawn = await shown(page, false);
  assert.deepEqual(drawn, await shown(fresh, false));
  const token = new URL(host.url).hash.slice(1);
  const rows = await (
    await fetch(host.origin + '/api/navigation', { headers: { Authorization: 'Bearer ' + token } })
  ).json();
  assert.deepEqual(
    drawn.rows.map((entry) => entry.id),
    rows.map((entry) => entry.ID),
  );
});
