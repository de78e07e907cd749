// The sides of a merge. The server numbers them 0 base, 1 local, 2 remote in
// every array of three it sends (a node's XML, its conflict lines, a row's
// values); the line diff sets the result between local and remote, so its
// lists run base, local, result, remote. lineSide is the one translation.

export const BASE = 0;
export const LOCAL = 1;
export const REMOTE = 2;
export const SIDES = [BASE, LOCAL, REMOTE];
// The names the server gives the sides in its fields, by number.
export const SIDE_NAMES = ['base', 'local', 'remote'];

// The line diff's numbering of its four lists.
export const LineSide = Object.freeze({ BASE: 0, LOCAL: 1, RESULT: 2, REMOTE: 3 });
export const LINE_SIDE_COUNT = 4;

export function lineSide(side) {
  return side === REMOTE ? LineSide.REMOTE : side;
}
