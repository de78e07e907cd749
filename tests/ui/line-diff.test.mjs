// Tests of the page's line diff. They live outside src/ui/assets/ because
// everything there is embedded into the program.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { align, lines, locateLine, matches, origin, result, transfer } from '../../src/ui/assets/line-diff.js';
import { LineSide } from '../../src/ui/assets/sides.js';

const { LOCAL, RESULT, REMOTE } = LineSide;

/** Deterministic pseudo-random numbers, so a failing case can be replayed. */
function randomSource(seed) {
  let state = seed >>> 0;
  return (limit) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % limit;
  };
}

/** Longest common subsequence length of the trimmed lines, by the textbook recurrence. */
function lcsLength(a, b) {
  const key = (line) => line.trim();
  let previous = new Array(b.length + 1).fill(0);
  for (const lineA of a) {
    const current = [0];
    b.forEach((lineB, j) => {
      current.push(key(lineA) === key(lineB) ? previous[j] + 1 : Math.max(previous[j + 1], current[j]));
    });
    previous = current;
  }
  return previous[b.length];
}

function assertValidMatches(pairs, a, b) {
  pairs.forEach(([i, j], n) => {
    assert.equal(a[i].trim(), b[j].trim(), `pair ${n} joins different keys`);
    if (n > 0) {
      assert.ok(i > pairs[n - 1][0] && j > pairs[n - 1][1], `pair ${n} does not increase`);
    }
  });
}

/** A compact view of chunks: whether changed, whether in conflict, and the four line lists. */
function shape(chunks) {
  return chunks.map((chunk) => [chunk.changed, chunk.conflict, chunk.values]);
}

describe('lines', () => {
  const cases = [
    ['the empty text has no lines', '', []],
    ['one line without a line feed', 'a', ['a']],
    ['a final line feed leaves a final empty line', 'a\n', ['a', '']],
    ['a lone line feed is two empty lines', '\n', ['', '']],
    ['CR LF counts as LF', 'a\r\n\r\nb\r\n', ['a', '', 'b', '']],
    ['a lone CR stays inside its line', 'a\rb\r\r\n', ['a\rb\r', '']],
    ['white space is kept', '  a \t\n\tb', ['  a \t', '\tb']],
  ];
  for (const [name, text, expected] of cases) {
    test(name, () => assert.deepEqual(lines(text), expected));
  }
});

describe('matches', () => {
  const cases = [
    [
      'identical lines',
      ['a', 'b', 'c'],
      ['a', 'b', 'c'],
      [
        [0, 0],
        [1, 1],
        [2, 2],
      ],
    ],
    ['nothing in common', ['a', 'b'], ['c', 'd'], []],
    ['an empty side', [], ['a'], []],
    [
      'indentation and trailing blanks do not count',
      ['  a', 'b\t', 'c'],
      ['a', '  b', '\t c \r'],
      [
        [0, 0],
        [1, 1],
        [2, 2],
      ],
    ],
    ['a non-breaking space is not white space', ['\u00a0a'], ['a'], []],
    [
      'an insertion in the middle',
      ['a', 'b'],
      ['a', 'x', 'b'],
      [
        [0, 0],
        [1, 2],
      ],
    ],
    [
      'a deletion in the middle',
      ['a', 'x', 'b'],
      ['a', 'b'],
      [
        [0, 0],
        [2, 1],
      ],
    ],
    [
      'a moved line keeps the longer run',
      ['a', 'b', 'c', 'd'],
      ['b', 'c', 'a', 'd'],
      [
        [1, 0],
        [2, 1],
        [3, 3],
      ],
    ],
    ['on equal choices the line of A is passed first', ['x', 'y'], ['y', 'x'], [[1, 0]]],
    [
      'blank lines match blank lines',
      ['a', '', 'b'],
      ['', 'b'],
      [
        [1, 0],
        [2, 1],
      ],
    ],
  ];
  for (const [name, a, b, expected] of cases) {
    test(name, () => assert.deepEqual(matches(a, b), expected));
  }

  test('small random texts get a longest common subsequence', () => {
    const random = randomSource(7);
    const alphabet = ['a', ' a', 'b', 'b ', 'c', '', 'd'];
    const randomLines = () => Array.from({ length: random(12) }, () => alphabet[random(alphabet.length)]);
    for (let round = 0; round < 500; round++) {
      const a = randomLines();
      const b = randomLines();
      const pairs = matches(a, b);
      assertValidMatches(pairs, a, b);
      assert.equal(pairs.length, lcsLength(a, b), JSON.stringify({ a, b }));
    }
  });
});

describe('matches on large texts', () => {
  // p and q alternate on both sides, so no line is unique; r lines frame B so
  // that no common first or last line shrinks the range.
  const alternating = (length, first, second) => Array.from({ length }, (_, i) => (i % 2 === 0 ? first : second));
  const framed = (length) => ['r', ...alternating(length - 2, 'q', 'p'), 'r'];

  test('a range of exactly 2 000 000 cells is solved by the table', () => {
    const a = alternating(1000, 'p', 'q');
    const b = framed(2000);
    const pairs = matches(a, b);
    assertValidMatches(pairs, a, b);
    assert.equal(pairs.length, 1000);
  });

  test('a larger range without unique lines stays unpaired', () => {
    assert.deepEqual(matches(alternating(1000, 'p', 'q'), framed(2001)), []);
  });

  test('common first and last lines are paired before the limit applies', () => {
    // 5 000 × 5 000 repeated lines with one changed line at each end of the
    // middle: only the shared ends can pair the repeated lines.
    const repeated = new Array(5000).fill('<item/>');
    const a = [...repeated, 'old', ...repeated];
    const b = [...repeated, 'new 1', 'new 2', ...repeated];
    const pairs = matches(a, b);
    assert.equal(pairs.length, 10000);
    assert.deepEqual(pairs[4999], [4999, 4999]);
    assert.deepEqual(pairs[5000], [5001, 5002]);
  });

  test('above the limit, lines unique on both sides anchor the longest increasing chain', () => {
    // Each side: a first line of its own, then four blocks of 500 repeated
    // lines separated by unique lines that B lists in another order.
    const filler = (name) => new Array(500).fill(name);
    const a = [
      'only a',
      ...filler('x'),
      'u1',
      ...filler('y'),
      'u2',
      ...filler('x'),
      'u3',
      ...filler('y'),
      'u4',
      'end a',
    ];
    const b = [
      'only b',
      ...filler('x'),
      'u3',
      ...filler('y'),
      'u1',
      ...filler('x'),
      'u2',
      ...filler('y'),
      'u4',
      'end b',
    ];
    assert.ok(a.length * b.length > 2_000_000);
    const pairs = matches(a, b);
    assertValidMatches(pairs, a, b);
    const anchored = pairs.filter(([i]) => a[i].startsWith('u')).map(([i]) => a[i]);
    assert.deepEqual(anchored, ['u1', 'u2', 'u4']);
    // The ranges between anchors are solved too: the x block before u1, none
    // between u1 and u2 (y against x), the y block between u2 and u4.
    assert.equal(pairs.length, 3 + 500 + 500);
  });

  test('a range between anchors that is itself too large is split again', () => {
    // The k lines occur twice on each side, so the only anchor of the whole
    // range is "anchor". The range before it is still above the limit, and
    // there each k line is unique: they must anchor a second split.
    const block = Array.from({ length: 1500 }, (_, i) => (i % 100 === 0 ? `k${i}` : 'same'));
    const a = ['start a', ...block, 'anchor', ...block, 'end a'];
    const b = ['start b', 'same', ...block, 'anchor', ...block, 'end b'];
    assert.ok(1501 * 1502 > 2_000_000);
    const pairs = matches(a, b);
    assertValidMatches(pairs, a, b);
    const firstBlock = pairs.filter(([i]) => i <= 1500);
    assert.deepEqual(
      firstBlock.filter(([i]) => a[i].startsWith('k')).map(([i, j]) => j - i),
      new Array(15).fill(1),
    );
    // Between the k lines, the 99 "same" lines pair by the table.
    assert.equal(firstBlock.length, 15 + 15 * 99);
    assert.equal(pairs.length, firstBlock.length + 1 + 1500);
  });
});

describe('align', () => {
  test('unchanged texts form one unchanged chunk', () => {
    const chunks = align('a\nb\n', 'a\nb\n', 'a\nb\n', 'a\nb\n');
    assert.deepEqual(chunks, [
      {
        signature: 'same',
        changed: false,
        conflict: false,
        values: [
          ['a', 'b', ''],
          ['a', 'b', ''],
          ['a', 'b', ''],
          ['a', 'b', ''],
        ],
        starts: [0, 0, 0, 0],
        rows: 3,
      },
    ]);
  });

  test('a re-indented line sits beside its base line and shows as changed', () => {
    const [, chunk] = align('<a>\n<b/>\n</a>', '<a>\n  <b/>\n</a>', '<a>\n  <b/>\n</a>', '<a>\n<b/>\n</a>');
    assert.equal(chunk.signature, 'true:false:true:false:true:false:false:false:false:false');
    assert.deepEqual(chunk.values, [['<b/>'], ['  <b/>'], ['  <b/>'], ['<b/>']]);
  });

  const signatureCases = [
    // [name, base, local, result, remote, changed, conflict, signature of the middle row]
    [
      'both sides change a line differently',
      'x',
      'L',
      'x',
      'R',
      true,
      true,
      'true:true:false:true:false:false:false:false:false:false',
    ],
    [
      'the result took local',
      'x',
      'L',
      'L',
      'R',
      true,
      false,
      'true:true:true:false:true:false:false:false:false:false',
    ],
    [
      'the result took remote',
      'x',
      'L',
      'R',
      'R',
      true,
      false,
      'true:true:true:false:false:true:false:false:false:false',
    ],
    [
      'the result differs from all three',
      'x',
      'L',
      'E',
      'R',
      true,
      true,
      'true:true:true:true:false:false:false:false:false:false',
    ],
    [
      'both sides made the same change',
      'x',
      'S',
      'S',
      'S',
      true,
      false,
      'true:true:true:false:true:true:false:false:false:false',
    ],
    [
      'remote deleted the line',
      'x',
      'x',
      'x',
      null,
      true,
      false,
      'false:true:false:false:true:false:false:false:false:true',
    ],
    [
      'a blank line deleted by local is a change, not a gap in base',
      '',
      null,
      '',
      '',
      true,
      false,
      'true:false:false:false:false:true:false:true:false:false',
    ],
    [
      'local inserted a line',
      null,
      'new',
      null,
      null,
      true,
      false,
      'true:false:false:false:false:true:true:false:true:true',
    ],
  ];
  for (const [name, base, local, taken, remote, changed, conflict, signature] of signatureCases) {
    test(name, () => {
      // A gap is written as a missing line between two unchanged lines.
      const text = (line) => ['first', ...(line === null ? [] : [line]), 'last'].join('\n');
      const chunks = align(text(base), text(local), text(taken), text(remote));
      assert.equal(chunks.length, 3);
      const middle = chunks[1];
      assert.deepEqual([middle.changed, middle.conflict, middle.signature], [changed, conflict, signature]);
      const expected = [base, local, taken, remote].map((line) => (line === null ? [] : [line]));
      assert.deepEqual(middle.values, expected);
    });
  }

  test('adjacent edits of different kinds are separate chunks', () => {
    const chunks = align('a\nb\nc\nd', 'a\nB\nC1\nd', 'a\nB\nc\nd', 'a\nb\nC2\nd');
    assert.deepEqual(shape(chunks), [
      [false, false, [['a'], ['a'], ['a'], ['a']]],
      [true, false, [['b'], ['B'], ['B'], ['b']]],
      [true, true, [['c'], ['C1'], ['c'], ['C2']]],
      [false, false, [['d'], ['d'], ['d'], ['d']]],
    ]);
  });

  test('insertions of the sides at one place are laid out row by row', () => {
    const chunks = align('a\nz', 'a\nl1\nl2\nz', 'a\nz', 'a\nr1\nz');
    assert.deepEqual(shape(chunks), [
      [false, false, [['a'], ['a'], ['a'], ['a']]],
      [true, true, [[], ['l1'], [], ['r1']]],
      [true, false, [[], ['l2'], [], []]],
      [false, false, [['z'], ['z'], ['z'], ['z']]],
    ]);
    assert.deepEqual(
      chunks.map((chunk) => chunk.rows),
      [1, 1, 1, 1],
    );
  });

  test('a changed line beside its base line, surplus lines inserted after it', () => {
    const chunks = align('a\nb\nz', 'a\nB1\nB2\nB3\nz', 'a\nb\nz', 'a\nb\nz');
    assert.deepEqual(
      shape(chunks).map(([, , values]) => values),
      [
        [['a'], ['a'], ['a'], ['a']],
        [['b'], ['B1'], ['b'], ['b']],
        [[], ['B2', 'B3'], [], []],
        [['z'], ['z'], ['z'], ['z']],
      ],
    );
  });

  test("starts count each side's own lines", () => {
    const base = 'a\nb\nc\nd';
    const local = 'a\nnew\nb\nc\nd';
    const taken = 'a\nb\nd';
    const remote = 'a\nb\nC\nd\ntail';
    const chunks = align(base, local, taken, remote);
    assert.deepEqual(
      chunks.map((chunk) => [chunk.values, chunk.starts]),
      [
        [
          [['a'], ['a'], ['a'], ['a']],
          [0, 0, 0, 0],
        ],
        [
          [[], ['new'], [], []],
          [1, 1, 1, 1],
        ],
        [
          [['b'], ['b'], ['b'], ['b']],
          [1, 2, 1, 1],
        ],
        [
          [['c'], ['c'], [], ['C']],
          [2, 3, 2, 2],
        ],
        [
          [['d'], ['d'], ['d'], ['d']],
          [3, 4, 2, 3],
        ],
        [
          [[], [], [], ['tail']],
          [4, 5, 3, 4],
        ],
      ],
    );
  });

  test('an empty text has no lines and a missing side shows only gaps', () => {
    const chunks = align('', '<a/>', '<a/>', '');
    assert.deepEqual(shape(chunks), [[true, false, [[], ['<a/>'], ['<a/>'], []]]]);
    assert.deepEqual(align('', '', '', ''), []);
  });

  test("every side's lines come back whole and in order from random texts", () => {
    const random = randomSource(11);
    const alphabet = ['<a>', '  <a>', '</a>', '<b/>', '', ' ', 'x'];
    const randomText = () =>
      Array.from({ length: random(9) }, () => alphabet[random(alphabet.length)]).join(random(2) === 0 ? '\n' : '\r\n');
    for (let round = 0; round < 500; round++) {
      const texts = [randomText(), randomText(), randomText(), randomText()];
      const chunks = align(...texts);
      const context = JSON.stringify(texts);
      texts.forEach((text, side) => {
        assert.deepEqual(
          chunks.flatMap((chunk) => chunk.values[side]),
          lines(text),
          `side ${side} of ${context}`,
        );
        let line = 0;
        for (const chunk of chunks) {
          assert.equal(chunk.starts[side], line, `start of side ${side} in ${context}`);
          line += chunk.values[side].length;
        }
      });
      assert.equal(result(chunks), lines(texts[RESULT]).join('\n'), context);
      chunks.forEach((chunk, i) => {
        assert.ok(chunk.rows >= Math.max(...chunk.values.map((list) => list.length)));
        if (i > 0) assert.notEqual(chunk.signature, chunks[i - 1].signature, `neighbours merge in ${context}`);
      });
    }
  });
});

describe('align ignoring white space', () => {
  const base = '<a>\n  <b>1</b>\n  <c>2</c>\n</a>';
  const local = '<a>\n    <b>1</b>\n  <c>3</c>\n</a>'; // b re-indented, c changed
  test('a line that differs only in white space is unchanged, its text kept', () => {
    const chunks = align(base, local, base, base, { ignoreSpace: true });
    const changed = chunks.filter((chunk) => chunk.changed);
    assert.equal(changed.length, 1);
    assert.deepEqual(changed[0].values[1], ['  <c>3</c>']);
    assert.equal(result(align(base, local, local, base, { ignoreSpace: true })), local);
  });
  test('without the option both lines count', () => {
    const rows = align(base, local, base, base)
      .filter((chunk) => chunk.changed)
      .reduce((n, chunk) => n + chunk.rows, 0);
    assert.equal(rows, 2);
  });
});

describe('result', () => {
  test('joins the result lines with LF, a final empty line giving a final line feed', () => {
    assert.equal(result(align('a\r\nb\r\n', 'a\nb\n', 'a\r\nB\r\n', 'a\nb\n')), 'a\nB\n');
  });

  test('no chunks give the empty text', () => {
    assert.equal(result([]), '');
  });
});

describe('transfer', () => {
  // Base b, local changed to L1 L2, remote to R; the result kept b.
  const chunks = align('a\nb\nz', 'a\nL1\nL2\nz', 'a\nb\nz', 'a\nR\nz');
  const conflictIndex = chunks.findIndex((chunk) => chunk.conflict);

  const cases = [
    ['local replaces the result lines', LOCAL, 'replace', 'a\nL1\nz'],
    ['local goes above the result lines', LOCAL, 'before', 'a\nL1\nb\nz'],
    ['local goes below the result lines', LOCAL, 'after', 'a\nb\nL1\nz'],
    ['remote replaces the result lines', REMOTE, 'replace', 'a\nR\nz'],
    ['remote goes above the result lines', REMOTE, 'before', 'a\nR\nb\nz'],
    ['remote goes below the result lines', REMOTE, 'after', 'a\nb\nR\nz'],
  ];
  for (const [name, side, mode, expected] of cases) {
    test(name, () => assert.equal(transfer(chunks, conflictIndex, side, mode), expected));
  }

  test('taking a block deleted in remote removes it from the result; inserting it changes nothing', () => {
    const deleted = align('a\nb\nc\nz', 'a\nb\nc\nz', 'a\nb\nc\nz', 'a\nz');
    const index = deleted.findIndex((chunk) => chunk.changed);
    assert.deepEqual(deleted[index].values[REMOTE], []);
    const taken = transfer(deleted, index, REMOTE, 'replace');
    assert.equal(taken, 'a\nz');
    assert.equal(transfer(deleted, index, REMOTE, 'before'), 'a\nb\nc\nz');
    assert.equal(transfer(deleted, index, REMOTE, 'after'), 'a\nb\nc\nz');
    const realigned = align('a\nb\nc\nz', 'a\nb\nc\nz', taken, 'a\nz');
    assert.deepEqual(origin(realigned.find((chunk) => chunk.changed)), [false, true]);
  });

  test('blank lines of the other chunks are kept', () => {
    const withBlanks = align('\na\n\nb\n', '\na\n\nB\n', '\na\n\nb\n', '\na\n\nb\n');
    const index = withBlanks.findIndex((chunk) => chunk.changed);
    assert.equal(transfer(withBlanks, index, LOCAL, 'replace'), '\na\n\nB\n');
  });

  const failures = [
    ['base as the source', 0, 0, 'replace', 'Invalid source side'],
    ['the result as the source', 0, RESULT, 'replace', 'Invalid source side'],
    ['a side given as text', 0, '1', 'replace', 'Invalid source side'],
    ['an unknown mode', 0, LOCAL, 'swap', 'Invalid transfer'],
    ['a missing mode', 0, LOCAL, undefined, 'Invalid transfer'],
    ['a chunk past the end', 99, LOCAL, 'replace', 'Invalid transfer'],
    ['a negative chunk', -1, LOCAL, 'replace', 'Invalid transfer'],
    ['a chunk that is no index', 'values', LOCAL, 'replace', 'Invalid transfer'],
  ];
  for (const [name, index, side, mode, message] of failures) {
    test(`fails on ${name}`, () => assert.throws(() => transfer(chunks, index, side, mode), { message }));
  }
});

describe('locateLine', () => {
  // Chunks: [a] same, [b | deleted in local | b] changed, [c] same, [tail] remote only.
  const chunks = align('a\nb\nc', 'a\nc', 'a\nb\nc', 'a\nb\nc\ntail');

  const cases = [
    ['a line of an unchanged chunk', LOCAL, 0, { chunk: 0, row: 0 }],
    ['chunks without lines on the side are passed over', LOCAL, 1, { chunk: 2, row: 0 }],
    ['a line inside a changed chunk', REMOTE, 1, { chunk: 1, row: 0 }],
    ["the row counts from the chunk's first line", REMOTE, 3, { chunk: 3, row: 0 }],
    ["a line past the end gives the last chunk's last line", REMOTE, 10, { chunk: 3, row: 0 }],
    ['the last chunk without lines on the side gives row 0', LOCAL, 5, { chunk: 3, row: 0 }],
    ['the line above a gap at the top gives the first chunk', LOCAL, -1, { chunk: 0, row: 0 }],
  ];
  for (const [name, side, line, expected] of cases) {
    test(name, () => assert.deepEqual(locateLine(chunks, side, line), expected));
  }

  test('rows inside a chunk of several lines', () => {
    const long = align('a\nb\nc\nd', 'a\nb\nc\nd', 'a\nb\nc\nd', 'a\nb\nc\nd');
    assert.deepEqual(locateLine(long, RESULT, 2), { chunk: 0, row: 2 });
    assert.deepEqual(locateLine(long, RESULT, 7), { chunk: 0, row: 3 });
  });

  test('no chunks give chunk 0, row 0', () => {
    assert.deepEqual(locateLine([], LOCAL, 3), { chunk: 0, row: 0 });
  });
});

describe('origin', () => {
  const chunkOf = (base, local, taken, remote) => ({ values: [base, local, taken, remote] });
  const cases = [
    ['the result still holds base', chunkOf(['b'], ['L'], ['b'], ['R']), [false, false]],
    ['taken from local', chunkOf(['b'], ['L'], ['L'], ['R']), [true, false]],
    ['taken from remote', chunkOf(['b'], ['L'], ['R'], ['R']), [false, true]],
    ['both sides made the same change', chunkOf(['b'], ['S'], ['S'], ['S']), [true, true]],
    ['edited by hand', chunkOf(['b'], ['L'], ['E'], ['R']), [false, false]],
    ['a deletion taken from remote', chunkOf(['b'], ['b'], [], []), [false, true]],
    ['the whole list must match', chunkOf(['b'], ['L', 'M'], ['L'], ['R']), [false, false]],
  ];
  for (const [name, chunk, expected] of cases) {
    test(name, () => assert.deepEqual(origin(chunk), expected));
  }
});
