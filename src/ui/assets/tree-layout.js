// The review tree laid out as lines, without drawing anything: which rows
// show (those of expanded branches, in tree order), how tall each is from
// its values, which line holds a given height, and which branch lines stay
// pinned over the top of the viewport. The drawing (tree-view.js) and the
// keys work from these lines; node's tests run them as they are.
import { BASE, LOCAL, REMOTE } from './sides.js';

// The server's ID of the document's root row.
export const rootID = 'root';

const lineHeight = 16;
const maxValueLines = 5; // 80 pixels of text
const rowPadding = 12;
const minRowHeight = 28;

// valueLines: one line per attribute, then the text when it is not blank.
export function valueLines(value) {
  if (!value) {
    return ['—'];
  }
  const lines = Object.entries(value.Attributes || {}).map(([name, text]) => '@' + name + ' = ' + text);
  if (value.Text.trim() !== '') {
    lines.push(...value.Text.split('\n'));
  }
  return lines;
}

export function sameValue(a, b) {
  if (!a || !b) {
    return !a && !b;
  }
  const attributes = (value) => JSON.stringify(Object.entries(value.Attributes || {}).sort());
  return a.Text === b.Text && attributes(a) === attributes(b);
}

export function sideValues(row) {
  const values = row.Values || [null, null, null];
  return { base: values[BASE], local: values[LOCAL], result: row.Result, remote: values[REMOTE] };
}

function rowHeight(texts) {
  const lines = Math.max(texts[0].length, texts[1].length, texts[2].length);
  return Math.max(minRowHeight, Math.min(lines, maxValueLines) * lineHeight + rowPadding);
}

// What drawing a row takes from its values alone, kept as long as the row
// object lives: a reply replaces only the rows that changed, so the lines of
// the others are not worked out again.
const shapes = new WeakMap();

function shapeOf(row) {
  let shape = shapes.get(row);
  if (!shape) {
    const { local, result, remote } = sideValues(row);
    const texts = [valueLines(local), valueLines(result), valueLines(remote)];
    let widest = 0;
    for (const lines of texts) {
      for (const text of lines) {
        widest = Math.max(widest, text.length);
      }
    }
    shape = { texts, height: rowHeight(texts), widest };
    shapes.set(row, shape);
  }
  return shape;
}

// layoutTree: the rows of expanded branches in tree order, from the root of
// `map` (ID → row) down, each line with its row, depth, top, height, the
// index of its parent's line (-1 at the root), its texts and the end of its
// branch; lineOf maps a row's ID to its line, height is the sum of them all
// and widest the longest value line in characters.
export function layoutTree(map, expanded) {
  const lines = [];
  const lineOf = new Map();
  let top = 0;
  let widest = 0;
  const visit = (id, depth, parentLine) => {
    const row = map.get(id);
    if (!row) {
      return;
    }
    const { texts, height, widest: rowWidest } = shapeOf(row);
    const line = { row, depth, top, height, parentLine, texts };
    lineOf.set(id, lines.length);
    lines.push(line);
    top += height;
    widest = Math.max(widest, rowWidest);
    if (row.HasChildren && expanded.has(id)) {
      const own = lines.length - 1;
      for (const child of row.Children || []) {
        visit(child, depth + 1, own);
      }
    }
    line.end = top;
  };
  visit(rootID, 0, -1);
  return { lines, lineOf, height: top, widest };
}

// lineAt: the last line starting at or above `offset`.
export function lineAt(lines, offset) {
  let low = 0;
  let high = lines.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (lines[middle].top <= offset) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// ancestorLines: the lines of a line's ancestors, the root's first.
export function ancestorLines(lines, index) {
  const chain = [];
  for (let parent = lines[index]?.parentLine ?? -1; parent >= 0; parent = lines[parent].parentLine) {
    chain.unshift(parent);
  }
  return chain;
}

export function pinnedHeight(lines, chain) {
  return chain.reduce((sum, index) => sum + lines[index].height, 0);
}

// pinnedLines: the lines stuck over the top of the viewport, as sticky
// positioning would place them: every expanded branch that holds the top
// line sticks below its own ancestors until the end of its branch pushes it
// out. Each as its line's index and its top within the viewport.
export function pinnedLines(lines, scrollTop) {
  const top = lineAt(lines, scrollTop);
  const chain = ancestorLines(lines, top);
  const line = lines[top];
  if (line && line.end > line.top + line.height) {
    chain.push(top);
  }
  const pinned = [];
  let stickyTop = 0;
  for (const index of chain) {
    const { top: natural, height, end } = lines[index];
    if (natural - scrollTop < stickyTop) {
      pinned.push({ index, y: Math.min(stickyTop, end - scrollTop - height) });
    }
    stickyTop += height;
  }
  return pinned;
}
