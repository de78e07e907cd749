// Documents for the comparison step, small enough to read in a screenshot:
// local moves two items into another group (one move conflict with four
// related rows), both sides change one option differently (a conflict),
// each side changes an option of its own, remote deletes one option and
// adds another, and remote changes an item's price.

import { workFolder, startHost, mergeArgs, openPage } from './host.js';

const rules = `<?xml version="1.0" encoding="UTF-8"?>
<tarnel version="2">
  <profile root="catalog">
    <rule selector="{}group" mode="attribute" order="significant" origin="manual"><field name="name"></field></rule>
    <rule selector="{}item" mode="attribute" order="significant" origin="manual"><field name="name"></field></rule>
    <rule selector="{}option" mode="attribute" order="significant" allow-delete-add="true" origin="manual"><field name="name"></field></rule>
  </profile>
</tarnel>
`;

function item(name, price, text) {
  return `      <item name="${name}" price="${price}">${text}</item>`;
}

function catalog({ groupA, groupB, options }) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<catalog>
  <groups>
    <group name="a">
${groupA.join('\n')}
    </group>
    <group name="b">
${groupB.join('\n')}
    </group>
  </groups>
  <settings>
${options.map(([name, value]) => `    <option name="${name}">${value}</option>`).join('\n')}
  </settings>
</catalog>
`;
}

const one = item('1', 10, 'One');
const two = item('2', 20, 'Two');
const three = item('3', 30, 'Three');
const four = item('4', 40, 'Four');

export function writeComparisonFixture(work) {
  work.write('rules.xml', rules);
  work.write(
    'base.xml',
    catalog({
      groupA: [one, two, three],
      groupB: [four],
      options: [
        ['color', 'red'],
        ['size', 'big'],
        ['speed', 'fast'],
        ['old', 'x'],
      ],
    }),
  );
  work.write(
    'local.xml',
    catalog({
      groupA: [three],
      groupB: [four, one, two],
      options: [
        ['color', 'blue'],
        ['size', 'huge'],
        ['speed', 'fast'],
        ['old', 'x'],
      ],
    }),
  );
  work.write(
    'remote.xml',
    catalog({
      groupA: [one, two, item('3', 35, 'Three')],
      groupB: [four],
      options: [
        ['color', 'green'],
        ['size', 'big'],
        ['speed', 'slow'],
        ['new', 'n'],
      ],
    }),
  );
}

// A long list: every option changed by remote, one in conflict.
export function writeLongFixture(work, count) {
  const options = (value) => Array.from({ length: count }, (_, index) => [`o${index}`, value(index)]);
  const write = (name, value) => work.write(name, catalog({ groupA: [one], groupB: [four], options: options(value) }));
  work.write('rules.xml', rules);
  write('base.xml', (index) => `v${index}`);
  write('local.xml', (index) => (index === count - 1 ? 'local, and long: ' + 'word '.repeat(40) : `v${index}`));
  write('remote.xml', (index) => `remote ${index}`);
}

// openComparison starts a session on the fixture that writeFixture puts in
// a fresh work folder and waits for its comparison page to settle.
export async function openComparison(t, { writeFixture = writeComparisonFixture, viewport } = {}) {
  const work = workFolder(t);
  writeFixture(work);
  const host = await startHost(t, work, mergeArgs(work));
  const page = await openPage(t, host, viewport);
  await page.locator('#comparison-view').waitFor({ state: 'visible' });
  await page.locator('#busy').waitFor({ state: 'hidden' });
  return { work, host, page };
}

// row is the tree row of the node named name (its first, when several are).
export function row(page, name) {
  return page
    .locator('#review .tree-row[role="treeitem"]')
    .filter({ has: page.locator('.node-name', { hasText: new RegExp(`^${name}$`) }) })
    .first();
}

// settled waits until no action holds the page busy.
export async function settled(page) {
  await page.locator('#busy').waitFor({ state: 'hidden' });
}
