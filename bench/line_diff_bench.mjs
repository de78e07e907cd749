// Speed of the page's line diff on 50 000-line node texts: the best wall time
// of several runs of `align` (three matchings and the chunks) per scenario,
// and the peak resident memory of the whole run. Run by bench/line_diff.sh.
import { align } from '../src/ui/assets/line-diff.js';

const LINES = 50_000;
const RUNS = 7;

let seed = 1;
function random(limit) {
  seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
  return seed % limit;
}

/** count random edits: a changed line, a deleted one or an inserted one. */
function edited(lines, count) {
  const out = lines.slice();
  for (let k = 0; k < count; k++) {
    const at = random(out.length);
    const kind = random(3);
    if (kind === 0) out[at] += ' changed';
    else if (kind === 1) out.splice(at, 1);
    else out.splice(at, 0, '  <added/>');
  }
  return out;
}

function shuffled(lines) {
  const out = lines.slice();
  for (let i = out.length - 1; i > 0; i--) {
    const j = random(i + 1);
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

const keyed = Array.from({ length: LINES }, (_, i) => `  <item id="${i}" value="${i % 97}"/>`);
const repeated = Array.from({ length: LINES }, (_, i) => ['<a>', '  <b/>', '</a>'][i % 3]);

const scenarios = [
  ['keyed lines, 200 edits per side', keyed, edited(keyed, 200), keyed, edited(keyed, 200)],
  ['repeated lines, 200 edits per side', repeated, edited(repeated, 200), repeated, edited(repeated, 200)],
  ['every line re-indented on one side', keyed, keyed.map((line) => `\t${line.trim()}`), keyed, keyed],
  ['one side shuffled', keyed, shuffled(keyed), keyed, keyed],
];

for (const [name, ...sides] of scenarios) {
  const texts = sides.map((lines) => lines.join('\n'));
  let best = Infinity;
  let chunks = 0;
  for (let run = 0; run < RUNS; run++) {
    const start = performance.now();
    chunks = align(...texts).length;
    best = Math.min(best, performance.now() - start);
  }
  console.log(`${name.padEnd(40)} ${best.toFixed(0).padStart(5)} ms  ${chunks} chunks`);
}
console.log(`peak resident memory ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MB`);
