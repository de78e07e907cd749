/**
 * Line diff of the text review: aligns the local, result and remote texts of
 * one node line by line against its base text and cuts the aligned rows into
 * chunks that the review shows as blocks with arrows.
 *
 * Contract:
 * - Pure functions over strings and plain arrays; no DOM, no globals, no state.
 *   The page imports it as `import * as LineDiff from "./line-diff.js"` and
 *   node's tests import the same file.
 * - Lines are matched by their key (the line without surrounding ASCII white
 *   space), so re-indented lines still sit side by side; whether a row changed
 *   or conflicts is decided on the exact lines, so re-indentation still shows.
 * - A missing line (a gap) is `null`; a blank line is the empty string. The two
 *   are never confused, so blank lines survive every round trip:
 *   `result(align(b, l, r0, r))` is `r0` with CR LF turned into LF.
 * - Sides are numbered 0 base, 1 local, 2 result, 3 remote in every list
 *   (`LineSide` of sides.js).
 * - Matching keeps its memory bounded: a table of common-subsequence lengths is
 *   only built for ranges of at most TABLE_LIMIT cells; larger ranges are split
 *   at lines that occur once on both sides.
 */

import { LineSide, LINE_SIDE_COUNT } from './sides.js';

/** Largest range (lines of A × lines of B) solved with a full table. */
const TABLE_LIMIT = 2_000_000;

const { LOCAL, RESULT, REMOTE } = LineSide;

/**
 * The lines of a text: none for the empty text; otherwise CR LF becomes LF and
 * the text is split at LF, so a final line feed leaves a final empty line.
 * @param {string} text
 * @returns {string[]}
 */
export function lines(text) {
  if (text === '') return [];
  return text.replaceAll('\r\n', '\n').split('\n');
}

/** The same white space the rest of the system trims: XML's, plus \v and \f. */
const SURROUNDING_SPACE = /^[ \t\n\r\v\f]+|[ \t\n\r\v\f]+$/g;

function lineKey(line) {
  return line.replace(SURROUNDING_SPACE, '');
}

/**
 * Pairs of lines with equal keys (index in a, index in b), strictly increasing
 * in both: a longest such list wherever the table fits the memory bound, else
 * one built around lines that are unique on both sides.
 * @param {string[]} a
 * @param {string[]} b
 * @returns {Array<[number, number]>}
 */
export function matches(a, b) {
  const { keys, count } = keyIds([a, b]);
  return pairsOf(partners(keys[0], keys[1], count));
}

/**
 * Keys as small integers, numbered across all the lists, so that the inner
 * loops compare numbers and a list shared by several matchings is keyed once.
 */
function keyIds(lists) {
  const ids = new Map();
  const idOf = (line) => {
    const key = lineKey(line);
    let id = ids.get(key);
    if (id === undefined) {
      id = ids.size;
      ids.set(key, id);
    }
    return id;
  };
  const keys = lists.map((list) => Int32Array.from(list, idOf));
  return { keys, count: ids.size };
}

/** For each line of A, the index of its partner in B, or -1. */
function partners(keysA, keysB, keyCount) {
  const matcher = {
    keysA,
    keysB,
    partner: new Int32Array(keysA.length).fill(-1),
    // Scratch counters for the anchor search, zero between uses.
    countA: new Int32Array(keyCount),
    countB: new Int32Array(keyCount),
    lastB: new Int32Array(keyCount),
  };
  // A work list instead of recursion: splitting at anchors can nest deeply on
  // large, repetitive texts, deeper than the script's call stack allows.
  const pending = [[0, keysA.length, 0, keysB.length]];
  while (pending.length > 0) solveRange(matcher, pending.pop(), pending);
  return matcher.partner;
}

function pairsOf(partner) {
  const pairs = [];
  partner.forEach((b, a) => {
    if (b >= 0) pairs.push([a, b]);
  });
  return pairs;
}

function solveRange(matcher, [a0, a1, b0, b1], pending) {
  const { keysA, keysB, partner } = matcher;
  while (a0 < a1 && b0 < b1 && keysA[a0] === keysB[b0]) partner[a0++] = b0++;
  while (a0 < a1 && b0 < b1 && keysA[a1 - 1] === keysB[b1 - 1]) partner[--a1] = --b1;
  const n = a1 - a0;
  const m = b1 - b0;
  if (n === 0 || m === 0) return;
  if (n * m <= TABLE_LIMIT) pairByTable(matcher, a0, a1, b0, b1);
  else pairAtUniqueAnchors(matcher, a0, a1, b0, b1, pending);
}

/**
 * Longest common subsequence by a table filled from the bottom right; the walk
 * from the top left prefers advancing in A on ties, which keeps deletions
 * before insertions.
 */
function pairByTable({ keysA, keysB, partner }, a0, a1, b0, b1) {
  const n = a1 - a0;
  const m = b1 - b0;
  const width = m + 1;
  const table = new Uint32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    const key = keysA[a0 + i];
    const row = i * width;
    const below = row + width;
    for (let j = m - 1; j >= 0; j--) {
      table[row + j] =
        key === keysB[b0 + j] ? 1 + table[below + j + 1] : Math.max(table[below + j], table[row + j + 1]);
    }
  }
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (keysA[a0 + i] === keysB[b0 + j]) {
      partner[a0 + i] = b0 + j;
      i++;
      j++;
    } else if (table[(i + 1) * width + j] >= table[i * width + j + 1]) {
      i++;
    } else {
      j++;
    }
  }
}

/**
 * For ranges too large for a table: pair the longest increasing chain of lines
 * unique on both sides and queue the ranges between them. Without such lines
 * the range stays unpaired, and the alignment sets its lines side by side.
 */
function pairAtUniqueAnchors(matcher, a0, a1, b0, b1, pending) {
  const anchors = longestIncreasingChain(uniqueCandidates(matcher, a0, a1, b0, b1));
  if (anchors.length === 0) return;
  let nextA = a0;
  let nextB = b0;
  for (const [a, b] of anchors) {
    pending.push([nextA, a, nextB, b]);
    matcher.partner[a] = b;
    nextA = a + 1;
    nextB = b + 1;
  }
  pending.push([nextA, a1, nextB, b1]);
}

/** Pairs of lines whose key occurs exactly once in each range, in A order. */
function uniqueCandidates({ keysA, keysB, countA, countB, lastB }, a0, a1, b0, b1) {
  for (let i = a0; i < a1; i++) countA[keysA[i]]++;
  for (let j = b0; j < b1; j++) {
    countB[keysB[j]]++;
    lastB[keysB[j]] = j;
  }
  const candidates = [];
  for (let i = a0; i < a1; i++) {
    const key = keysA[i];
    if (countA[key] === 1 && countB[key] === 1) candidates.push([i, lastB[key]]);
  }
  for (let i = a0; i < a1; i++) countA[keysA[i]] = 0;
  for (let j = b0; j < b1; j++) countB[keysB[j]] = 0;
  return candidates;
}

/**
 * Longest chain of candidates with strictly increasing B indexes, by the
 * patience method: each candidate extends the chain ending at the tail just
 * before the leftmost tail whose B index is not smaller than its own.
 */
function longestIncreasingChain(candidates) {
  const tails = [];
  const previous = new Int32Array(candidates.length);
  candidates.forEach(([, b], index) => {
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (candidates[tails[middle]][1] < b) low = middle + 1;
      else high = middle;
    }
    previous[index] = low > 0 ? tails[low - 1] : -1;
    tails[low] = index;
  });
  const chain = [];
  for (let index = tails.length > 0 ? tails[tails.length - 1] : -1; index >= 0; index = previous[index]) {
    chain.push(candidates[index]);
  }
  return chain.reverse();
}

/**
 * One side against base, given each base line's partner on the side (or -1):
 * `counterpart[i]` is the side's line beside base line i (null where the side
 * deleted it), `insertions[i]` the side's lines placed before base line i
 * (index base length: after the last one), or undefined.
 */
function against(baseLines, sideLines, partner) {
  const counterpart = new Array(baseLines.length).fill(null);
  const insertions = new Array(baseLines.length + 1);
  let nextBase = 0;
  let nextSide = 0;
  for (let baseIndex = 0; baseIndex <= baseLines.length; baseIndex++) {
    // Past the last base line, the end of both texts closes the last gap.
    const sideIndex = baseIndex < baseLines.length ? partner[baseIndex] : sideLines.length;
    if (sideIndex < 0) continue;
    // Unmatched lines of a gap pair up in order: a changed line sits beside
    // the base line it replaces; what is left over on the side is inserted.
    while (nextBase < baseIndex && nextSide < sideIndex) counterpart[nextBase++] = sideLines[nextSide++];
    if (nextSide < sideIndex) insertions[baseIndex] = sideLines.slice(nextSide, sideIndex);
    if (baseIndex < baseLines.length) counterpart[baseIndex] = sideLines[sideIndex];
    nextBase = baseIndex + 1;
    nextSide = sideIndex + 1;
  }
  return { counterpart, insertions };
}

/**
 * Rows of four values (base, local, result, remote; null for a gap): before
 * each base line and once after the last, the insertions of the three sides
 * in parallel, then the base line's own row.
 */
function alignedRows(baseLines, sides) {
  const [local, result, remote] = sides;
  const rows = [];
  for (let i = 0; i <= baseLines.length; i++) {
    if (sides.some((side) => side.insertions[i] !== undefined)) pushInsertionRows(rows, sides, i);
    if (i < baseLines.length) {
      rows.push([baseLines[i], local.counterpart[i], result.counterpart[i], remote.counterpart[i]]);
    }
  }
  return rows;
}

/** The j-th insertion of each side at one place goes on the j-th row. */
function pushInsertionRows(rows, sides, place) {
  const inserted = sides.map((side) => side.insertions[place] ?? []);
  const height = Math.max(...inserted.map((list) => list.length));
  for (let j = 0; j < height; j++) rows.push([null, ...inserted.map((list) => list[j] ?? null)]);
}

function isConflict([base, local, result, remote]) {
  return local !== base && remote !== base && local !== remote && result !== local && result !== remote;
}

function isChanged([base, local, result, remote]) {
  return local !== base || remote !== base || result !== base;
}

function rowSignature(row) {
  if (!isChanged(row)) return 'same';
  const [base, local, result, remote] = row;
  return [
    local !== base,
    remote !== base,
    result !== base,
    isConflict(row),
    result === local,
    result === remote,
    base === null,
    local === null,
    result === null,
    remote === null,
  ].join(':');
}

/**
 * Consecutive rows with one signature form one chunk, so that neighbouring
 * independent edits and gaps stay apart and taking one leaves the other.
 */
function chunksOf(rows, compared = (row) => row) {
  const chunks = [];
  const lineCounts = new Array(LINE_SIDE_COUNT).fill(0);
  let chunk = null;
  for (const row of rows) {
    const seen = compared(row);
    const signature = rowSignature(seen);
    if (chunk === null || chunk.signature !== signature) {
      chunk = {
        signature,
        changed: isChanged(seen),
        conflict: isConflict(seen),
        values: [[], [], [], []],
        starts: [...lineCounts],
        rows: 0,
      };
      chunks.push(chunk);
    }
    chunk.rows++;
    row.forEach((line, side) => {
      if (line === null) return;
      chunk.values[side].push(line);
      lineCounts[side]++;
    });
  }
  return chunks;
}

/**
 * Chunks of the four texts aligned against base.
 * @param {string} base
 * @param {string} local
 * @param {string} result
 * @param {string} remote
 * @param {{ignoreSpace?: boolean}} [options] ignoreSpace: rows that differ
 *   only in white space count as unchanged (the lines stay as they are)
 */
export function align(base, local, result, remote, { ignoreSpace = false } = {}) {
  const texts = [base, local, result, remote].map(lines);
  const { keys, count } = keyIds(texts);
  const sides = [LOCAL, RESULT, REMOTE].map((side) =>
    against(texts[0], texts[side], partners(keys[0], keys[side], count)),
  );
  return chunksOf(alignedRows(texts[0], sides), ignoreSpace ? withoutSpace : undefined);
}

// For the display that ignores white space: a row's lines as compared
// then, without any white space (a missing line stays missing).
function withoutSpace(row) {
  return row.map((line) => (line === null ? null : line.replace(/\s+/g, '')));
}

/** The result text the chunks hold. */
export function result(chunks) {
  return chunks.flatMap((chunk) => chunk.values[RESULT]).join('\n');
}

/**
 * The result text after taking the source side's lines of one chunk:
 * instead of the chunk's result lines ("replace"), above them ("before") or
 * below them ("after"). Throws "Invalid source side" or "Invalid transfer".
 * @param {object[]} chunks
 * @param {number} index
 * @param {number} side 1 (local) or 3 (remote)
 * @param {"replace"|"before"|"after"} mode
 */
export function transfer(chunks, index, side, mode) {
  if (side !== LOCAL && side !== REMOTE) throw new Error('Invalid source side');
  const chunk = Number.isInteger(index) ? chunks[index] : undefined;
  if (chunk === undefined) throw new Error('Invalid transfer');
  const taken = transferredLines(chunk.values[RESULT], chunk.values[side], mode);
  return chunks.flatMap((other, i) => (i === index ? taken : other.values[RESULT])).join('\n');
}

function transferredLines(current, source, mode) {
  switch (mode) {
    case 'replace':
      return source;
    case 'before':
      return [...source, ...current];
    case 'after':
      return [...current, ...source];
    default:
      throw new Error('Invalid transfer');
  }
}

/**
 * Where a zero-based line of one side sits: the chunk holding it and the row
 * among that chunk's lines on the side. A line past the end gives the last
 * chunk and its last line there; a line before the first (the line above a
 * gap at the very top) gives the first chunk, so the review stays at the top.
 * @returns {{chunk: number, row: number}}
 */
export function locateLine(chunks, side, line) {
  if (chunks.length === 0 || line < 0) return { chunk: 0, row: 0 };
  const index = chunks.findIndex(
    ({ starts, values }) => line >= starts[side] && line < starts[side] + values[side].length,
  );
  if (index >= 0) return { chunk: index, row: line - chunks[index].starts[side] };
  const last = chunks.length - 1;
  return { chunk: last, row: Math.max(chunks[last].values[side].length - 1, 0) };
}

/**
 * Which sides the chunk's result came from: [from local, from remote], both
 * false while the result still holds the base lines.
 * @returns {[boolean, boolean]}
 */
export function origin(chunk) {
  const [base, local, taken, remote] = chunk.values;
  if (sameLines(taken, base)) return [false, false];
  return [sameLines(taken, local), sameLines(taken, remote)];
}

function sameLines(a, b) {
  return a.length === b.length && a.every((line, i) => line === b[i]);
}
