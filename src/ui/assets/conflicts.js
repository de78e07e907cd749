// Which rows each conflict is about, which conflict is current, and where
// the next conflict or change is. Every state brings a new list of
// conflicts; a conflict is known by its identity, so the current one is
// found again after a decision wherever it now stands. Nothing here draws:
// `tree` is the review's rows by ID (`map`) with their places in tree order
// (`position`).
import { writtenPath, shortPath } from './names.js';
import { rootID } from './tree-layout.js';

export function targetOf(conflict) {
  return conflict.TargetID || rootID;
}

// targetsOf: the rows a conflict is about, in tree order: its related nodes
// that exist as rows, or else its target.
export function targetsOf(conflict, tree) {
  const related = [...new Set(conflict.RelatedIDs || [])].filter((id) => tree.map.has(id));
  related.sort((a, b) => tree.position.get(a) - tree.position.get(b));
  return related.length > 0 ? related : [targetOf(conflict)];
}

function identityOf(conflict) {
  return JSON.stringify([targetOf(conflict), conflict.Path, conflict.Reason]);
}

// conflictCursor: the current conflict's index in the list and identity.
export function conflictCursor() {
  return { index: 0, identity: '' };
}

// currentConflict: the one the cursor remembers by identity, or the one now
// at the old position when it is gone; null when none is left.
export function currentConflict(cursor, list) {
  if (list.length === 0) {
    cursor.index = 0;
    cursor.identity = '';
    return null;
  }
  const found = list.findIndex((conflict) => identityOf(conflict) === cursor.identity);
  cursor.index = found >= 0 ? found : Math.min(cursor.index, list.length - 1);
  cursor.identity = identityOf(list[cursor.index]);
  return list[cursor.index];
}

export function makeCurrent(cursor, list, index) {
  cursor.index = index;
  cursor.identity = identityOf(list[index]);
}

export function conflictLabel(conflict, map) {
  const row = map.get(targetOf(conflict));
  return (row && row.Name) || (conflict.Path && shortPath(writtenPath(conflict.Path))) || 'Документ';
}

export function ancestorsOf(map, id) {
  const ancestors = [];
  for (let row = map.get(map.get(id)?.Parent); row; row = map.get(row.Parent)) {
    ancestors.push(row.ID);
  }
  return ancestors;
}

// conflictBranches: the rows marked as conflicting: every target and its
// ancestors.
export function conflictBranches(list, tree) {
  const branches = new Set();
  for (const conflict of list) {
    for (const id of targetsOf(conflict, tree)) {
      branches.add(id);
      ancestorsOf(tree.map, id).forEach((ancestor) => branches.add(ancestor));
    }
  }
  return branches;
}

export function isConflictTarget(list, tree, id) {
  return list.some((conflict) => targetsOf(conflict, tree).includes(id));
}

// conflictOfRow: from the row up to the first row some conflict is about,
// the index of the conflict that becomes current on selecting it: -1 when
// none is about it or the current one (index `current`) already is.
export function conflictOfRow(list, tree, id, current) {
  for (let row = tree.map.get(id); row; row = tree.map.get(row.Parent)) {
    const found = list.findIndex((conflict) => targetsOf(conflict, tree).includes(row.ID));
    if (found >= 0) {
      const held = list[current];
      return held && targetsOf(held, tree).includes(row.ID) ? -1 : found;
    }
  }
  return -1;
}

// nextConflictStop: the next (or previous) of every conflict's parts in
// turn, as { index, id }, from the active row of the current conflict; null
// without conflicts. Parts of one conflict come one after another. When the
// active row is not a part of the current conflict, "forward" goes to its
// first part, so that a conflict that moved into the bar's position is not
// skipped.
export function nextConflictStop(list, tree, current, active, forward) {
  const stops = list.flatMap((conflict, index) => targetsOf(conflict, tree).map((id) => ({ index, id })));
  if (stops.length === 0) {
    return null;
  }
  const exact = stops.findIndex((stop) => stop.index === current && stop.id === active);
  const first = stops.findIndex((stop) => stop.index === current);
  const next = exact >= 0 ? exact + (forward ? 1 : -1) : forward ? first : first - 1;
  return stops[(next + stops.length) % stops.length];
}

// nextChange: the ID of the next (or previous) changed row in tree order
// after the active one, round; the first (or last) when the active row is
// not changed; null when no row is.
export function nextChange(rows, active, forward) {
  const changed = rows.filter((row) => row.Changed).map((row) => row.ID);
  if (changed.length === 0) {
    return null;
  }
  const at = changed.indexOf(active);
  if (at < 0) {
    return forward ? changed[0] : changed[changed.length - 1];
  }
  return changed[(at + (forward ? 1 : -1) + changed.length) % changed.length];
}
