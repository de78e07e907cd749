// Tests of the review tree's layout: which rows show, where each line
// stands, which line holds a height, and which branches stay pinned over
// the top of the viewport.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { layoutTree, lineAt, ancestorLines, pinnedLines, rootID } from '../../src/ui/assets/tree-layout.js';

const one = { Text: 'v', Attributes: {} };

// A row whose result holds `lines` lines and whose sides hold one.
function row(id, parent, children = [], lines = 1) {
  const result = { Text: Array.from({ length: lines }, (_, n) => 'line ' + n).join('\n'), Attributes: {} };
  return {
    ID: id,
    Name: id,
    Parent: parent,
    HasChildren: children.length > 0,
    Children: children,
    Values: [one, one, one],
    Result: result,
  };
}

// root ─ a ─ a1 (three lines), a2
//      └ b ─ b1
// a1 is 60 pixels tall (three lines of 16 and 12 of padding), every other
// row the least height, 28.
function tree() {
  const rows = [
    row(rootID, '', ['a', 'b']),
    row('a', rootID, ['a1', 'a2']),
    row('a1', 'a', [], 3),
    row('a2', 'a'),
    row('b', rootID, ['b1']),
    row('b1', 'b'),
  ];
  return new Map(rows.map((each) => [each.ID, each]));
}

const ids = (lines) => lines.map((line) => line.row.ID);

describe('layoutTree', () => {
  test('shows the rows of expanded branches in tree order, a collapsed branch as its own row', () => {
    const { lines, lineOf, height } = layoutTree(tree(), new Set([rootID, 'a']));
    assert.deepEqual(ids(lines), [rootID, 'a', 'a1', 'a2', 'b']);
    assert.deepEqual(
      lines.map(({ depth, top, height: own, parentLine, end }) => [depth, top, own, parentLine, end]),
      [
        [0, 0, 28, -1, 172],
        [1, 28, 28, 0, 144],
        [2, 56, 60, 1, 116],
        [2, 116, 28, 1, 144],
        [1, 144, 28, 0, 172],
      ],
    );
    assert.equal(height, 172);
    assert.equal(lineOf.get('b'), 4);
    assert.equal(lineOf.has('b1'), false);
  });

  test('a collapsed root hides everything below it, an expanded child of a collapsed branch too', () => {
    assert.deepEqual(ids(layoutTree(tree(), new Set(['a'])).lines), [rootID]);
  });

  test('caps a row at five lines and skips children the rows do not hold', () => {
    const map = tree();
    map.set('a1', row('a1', 'a', [], 9));
    map.get(rootID).Children = ['a', 'gone', 'b'];
    const { lines } = layoutTree(map, new Set([rootID, 'a']));
    assert.deepEqual(ids(lines), [rootID, 'a', 'a1', 'a2', 'b']);
    assert.equal(lines[2].height, 5 * 16 + 12);
    assert.equal(lines[2].texts[1].length, 9, 'the row keeps every line of its result');
  });

  test('counts attributes as lines before the text and leaves blank text out', () => {
    const map = tree();
    map.get('a2').Result = { Text: ' \n ', Attributes: { id: '7', name: 'x' } };
    const { lines, widest } = layoutTree(map, new Set([rootID, 'a']));
    assert.deepEqual(lines[3].texts[1], ['@id = 7', '@name = x']);
    assert.equal(lines[3].height, 2 * 16 + 12);
    assert.equal(widest, '@name = x'.length);
  });
});

describe('lineAt', () => {
  const { lines } = layoutTree(tree(), new Set([rootID, 'a']));
  const cases = [
    ['above the first line', -5, 0],
    ["at a line's top", 56, 2],
    ["one pixel above a line's top", 115, 2],
    ["at the next line's top", 116, 3],
    ['at the last line', 144, 4],
    ['below the end', 1000, 4],
  ];
  for (const [name, offset, expected] of cases) {
    test(name, () => assert.equal(lineAt(lines, offset), expected));
  }

  test('an empty tree has line 0, which the callers find missing', () => {
    assert.equal(lineAt([], 10), 0);
  });
});

describe('pinnedLines', () => {
  const { lines } = layoutTree(tree(), new Set([rootID, 'a']));

  test('nothing is pinned at the top of the tree', () => {
    assert.deepEqual(pinnedLines(lines, 0), []);
  });

  test("the top line's ancestors stick one below the other", () => {
    assert.deepEqual(ancestorLines(lines, lineAt(lines, 60)), [0, 1]);
    assert.deepEqual(pinnedLines(lines, 60), [
      { index: 0, y: 0 },
      { index: 1, y: 28 },
    ]);
  });

  test('an expanded branch at the top sticks as soon as it scrolls', () => {
    assert.deepEqual(pinnedLines(lines, 30), [
      { index: 0, y: 0 },
      { index: 1, y: 28 },
    ]);
  });

  test("the end of a branch pushes its line up under its ancestors'", () => {
    // a ends at 144: at 120 its 28 pixels end 4 pixels above the root's.
    assert.deepEqual(pinnedLines(lines, 120), [
      { index: 0, y: 0 },
      { index: 1, y: -4 },
    ]);
  });

  test('a collapsed branch at the top is not pinned', () => {
    assert.deepEqual(
      pinnedLines(lines, 145).map(({ index }) => index),
      [0],
    );
  });
});
