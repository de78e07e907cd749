// Sample documents for the merge page. The items are told apart only by all
// three attributes together, which inference never tries, so their group
// needs a rule from the user; the entries get an inferred rule by id.

function catalog(items, entryTitle, parts = []) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<catalog>
  <meta>sample</meta>
  <items>
${items.map(([a, b, c]) => `    <item a="${a}" b="${b}" c="${c}"/>`).join('\n')}
  </items>${parts.map(([a, b, c]) => `\n  <part a="${a}" b="${b}" c="${c}"/>`).join('')}
  <entries>
    <entry id="e1"><title>${entryTitle}</title></entry>
    <entry id="e2"><title>Second</title></entry>
  </entries>
</catalog>
`;
}

const baseItems = [
  [1, 1, 1],
  [1, 1, 2],
  [1, 2, 1],
  [2, 1, 1],
];

export function writeMergeFixture(work) {
  work.write('base.xml', catalog(baseItems, 'First'));
  work.write('local.xml', catalog([...baseItems, [2, 2, 2]], 'First'));
  work.write('remote.xml', catalog(baseItems, 'First, edited'));
}

// Parts, like the items, need a rule from the user.
export function writeTwoMissingFixture(work) {
  work.write('base.xml', catalog(baseItems, 'First', baseItems));
  work.write('local.xml', catalog(baseItems, 'First', baseItems));
  work.write('remote.xml', catalog(baseItems, 'First, edited', baseItems));
}

// Documents whose groups all get a rule by inference.
export function writeReadyFixture(work) {
  const items = [
    [1, 0, 0],
    [2, 0, 0],
  ];
  work.write('base.xml', catalog(items, 'First'));
  work.write('local.xml', catalog(items, 'First'));
  work.write('remote.xml', catalog(items, 'First, edited'));
}

export const itemGroup = '/{}catalog/{}items/{}item';
