// Names as the documents write them. The session sends braced names
// ("{uri}local") and element paths of them; the report's groups also carry
// each name as written, from which the prefix of every namespace is learnt.
// A namespace no group shows stays in its braced form.

let prefixes = new Map();

// learnPrefixes: URI → prefix ("" for the default namespace) from the
// groups' braced selectors and written names.
export function learnPrefixes(groups) {
  prefixes = new Map();
  for (const group of groups || []) {
    const match = /^\{([^}]*)\}(.*)$/.exec(group.Selector || '');
    if (!match || prefixes.has(match[1])) {
      continue;
    }
    const colon = group.Name.indexOf(':');
    prefixes.set(match[1], colon > 0 ? group.Name.slice(0, colon) : '');
  }
}

// writtenName: "{uri}local" as "prefix:local", "local" for the default
// namespace or none.
export function writtenName(braced) {
  const match = /^\{([^}]*)\}(.*)$/.exec(braced);
  if (!match) {
    return braced;
  }
  const [, uri, local] = match;
  if (uri === '') {
    return local;
  }
  if (!prefixes.has(uri)) {
    return braced;
  }
  const prefix = prefixes.get(uri);
  return prefix ? prefix + ':' + local : local;
}

// writtenPath: an element path with every step written as the document does.
export function writtenPath(path) {
  const steps = path.match(/\/(\{[^}]*\})?[^/{]*/g) || [];
  return steps.map((step) => '/' + writtenName(step.slice(1))).join('');
}

// shortPath: a path longer than `max` characters keeps its first step and
// its last ones, with "…" for the middle.
export function shortPath(path, max = 72) {
  if (path.length <= max) {
    return path;
  }
  const steps = path.split('/').filter(Boolean);
  let tail = steps[steps.length - 1];
  for (let i = steps.length - 2; i > 0 && steps[0].length + tail.length + steps[i].length + 6 <= max; i--) {
    tail = steps[i] + '/' + tail;
  }
  return '/' + steps[0] + '/…/' + tail;
}
