// Tests of the review's conflict navigation: the current conflict found
// again by identity in a new list, and the stops of the conflict keys.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  conflictCursor,
  currentConflict,
  makeCurrent,
  nextConflictStop,
  conflictOfRow,
  nextChange,
} from '../../src/ui/assets/conflicts.js';

// Rows in tree order: root, then x, y, z under it.
function rowsOf(ids) {
  const map = new Map([['root', { ID: 'root', Parent: '' }]]);
  ids.forEach((id) => map.set(id, { ID: id, Parent: 'root' }));
  return { map, position: new Map([...map.keys()].map((id, index) => [id, index])) };
}

const conflict = (target, related = []) => ({ TargetID: target, Path: '/' + target, Reason: 'r', RelatedIDs: related });

describe('currentConflict', () => {
  test('finds the same conflict after the ones before it were decided', () => {
    const cursor = conflictCursor();
    const list = [conflict('x'), conflict('y'), conflict('z')];
    makeCurrent(cursor, list, 2);
    assert.equal(currentConflict(cursor, list.slice(1)).TargetID, 'z');
    assert.equal(cursor.index, 1);
  });

  test('takes the one now at its place when it is gone, the last one past the end, none in an empty list', () => {
    const cursor = conflictCursor();
    makeCurrent(cursor, [conflict('x'), conflict('y')], 1);
    assert.equal(currentConflict(cursor, [conflict('x'), conflict('z')]).TargetID, 'z');
    assert.equal(currentConflict(cursor, [conflict('x')]).TargetID, 'x');
    assert.equal(currentConflict(cursor, []), null);
    assert.deepEqual(cursor, conflictCursor());
  });
});

describe('nextConflictStop', () => {
  // The first conflict is about z and x (given out of tree order), the
  // second about y.
  const tree = rowsOf(['x', 'y', 'z']);
  const list = [conflict('root', ['z', 'x', 'gone']), conflict('y')];
  const cases = [
    ['the parts of one conflict come in tree order', 0, 'x', true, { index: 0, id: 'z' }],
    ["after a conflict's last part comes the next conflict", 0, 'z', true, { index: 1, id: 'y' }],
    ['backward from the first part wraps round to the last conflict', 0, 'x', false, { index: 1, id: 'y' }],
    ['forward from a row outside the current conflict goes to its first part', 0, 'root', true, { index: 0, id: 'x' }],
    ['backward from outside it goes to the part before', 1, 'x', false, { index: 0, id: 'z' }],
    ['forward from the last stop wraps round', 1, 'y', true, { index: 0, id: 'x' }],
  ];
  for (const [name, current, active, forward, expected] of cases) {
    test(name, () => assert.deepEqual(nextConflictStop(list, tree, current, active, forward), expected));
  }

  test('there is no stop without conflicts', () => {
    assert.equal(nextConflictStop([], tree, 0, 'x', true), null);
  });
});

describe('conflictOfRow', () => {
  const tree = rowsOf(['x', 'y']);
  const list = [conflict('x'), conflict('root')];

  test("a row's nearest conflicting ancestor's conflict becomes current", () => {
    assert.equal(conflictOfRow(list, tree, 'y', 0), 1);
  });

  test('the current conflict stays when it is already about the row', () => {
    assert.equal(conflictOfRow([conflict('x'), conflict('x', ['x'])], tree, 'x', 1), -1);
  });
});

test('nextChange steps over the changed rows only, round, from the end when the active row is unchanged', () => {
  const rows = ['a', 'b', 'c', 'd'].map((id) => ({ ID: id, Changed: id !== 'b' }));
  assert.equal(nextChange(rows, 'a', true), 'c');
  assert.equal(nextChange(rows, 'd', true), 'a');
  assert.equal(nextChange(rows, 'b', false), 'd');
  assert.equal(nextChange([], 'a', true), null);
});
