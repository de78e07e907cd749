// The keys of the comparison, as users of merge tools know them (the keys
// help lists them), told from a key event alone. Letters and digits are
// read from the key's place as well as its character, so that they work in
// any keyboard layout.

function letterOf(event) {
  return event.code.startsWith('Key') ? event.code.slice(3).toLowerCase() : event.key.toLowerCase();
}

export function isUndoKey(event) {
  const z = event.code === 'KeyZ' || event.key.toLowerCase() === 'z';
  return z && (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey;
}

// isRedoKey: Ctrl+Shift+Z or Ctrl+Y.
export function isRedoKey(event) {
  const ctrl = (event.ctrlKey || event.metaKey) && !event.altKey;
  const z = event.code === 'KeyZ' || event.key.toLowerCase() === 'z';
  const y = event.code === 'KeyY' || event.key.toLowerCase() === 'y';
  return ctrl && ((z && event.shiftKey) || (y && !event.shiftKey));
}

export function isFindKey(event) {
  const f = event.code === 'KeyF' || event.key.toLowerCase() === 'f';
  return f && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey;
}

// comparisonKey: the command of a key, or null: previous and next conflict
// with Alt+↑/↓, Ctrl+E/D or Ctrl+↑/↓, previous and next change with
// Alt+Shift+↑/↓, and taking the current row's (or text block's) LOCAL,
// REMOTE or both with Ctrl+1/2/3.
export function comparisonKey(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  const only = (c, a, s) => ctrl === c && event.altKey === a && event.shiftKey === s;
  const key = event.key;
  const letter = letterOf(event);
  if ((only(false, true, false) || only(true, false, false)) && (key === 'ArrowDown' || key === 'ArrowUp')) {
    return key === 'ArrowDown' ? 'next-conflict' : 'prev-conflict';
  }
  if (only(true, false, false) && (letter === 'd' || letter === 'e')) {
    return letter === 'd' ? 'next-conflict' : 'prev-conflict';
  }
  if (only(false, true, true) && (key === 'ArrowDown' || key === 'ArrowUp')) {
    return key === 'ArrowDown' ? 'next-change' : 'prev-change';
  }
  const digit = event.code.startsWith('Digit') ? event.code.slice(5) : key;
  if (only(true, false, false) && ['1', '2', '3'].includes(digit)) {
    return ['take-local', 'take-remote', 'take-both'][Number(digit) - 1];
  }
  return null;
}
