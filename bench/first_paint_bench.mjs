// Time to the first drawn comparison of a translation file of about 580 KB
// (XLIFF-like: trans-units keyed by id, each side with edits of its own and
// a few conflicting ones) in headless Chromium through ui-host: from the
// page's navigation to the tree drawn and painted, over several fresh
// sessions. Usage: node first_paint_bench.mjs UI_HOST DIR [RUNS]
import { spawn } from 'node:child_process';
import { writeFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from '../tests/browser/node_modules/playwright-core/index.mjs';

const [uiHost, dir, runsText = '5'] = process.argv.slice(2);
const runs = Number(runsText);
const units = 2200;

function unit(i, side) {
  let target = `Перевод строки номер ${i} для проверки первого показа`;
  if (side === 'local' && i % 97 === 0) target += ' (local)';
  if (side === 'remote' && i % 89 === 0) target += ' (remote)';
  if (i % 701 === 0 && side !== 'base') target = `Спорный перевод ${i} от ${side}`;
  return `    <trans-unit id="app.screen.label.${i}">
      <source>Source text number ${i} for the first paint</source>
      <target state="translated">${target}</target>
    </trans-unit>`;
}

function document(side) {
  const body = Array.from({ length: units }, (_, i) => unit(i, side)).join('\n');
  return `<?xml version="1.0" encoding="UTF-8"?>
<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">
  <file source-language="en" target-language="ru" datatype="plaintext" original="app">
  <body>
${body}
  </body>
  </file>
</xliff>
`;
}

for (const side of ['base', 'local', 'remote']) {
  writeFileSync(path.join(dir, side + '.xml'), document(side));
}

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: stream });
    lines.once('line', resolve);
    lines.once('close', () => reject(new Error('ui-host ended before printing its address')));
  });
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu'],
});
const times = [];
for (let run = 0; run < runs; run++) {
  rmSync(path.join(dir, 'rules.xml'), { force: true });
  const args = ['merge', '--rules', path.join(dir, 'rules.xml'), '--output', path.join(dir, 'out.xml')];
  for (const side of ['base', 'local', 'remote']) args.push('--' + side, path.join(dir, side + '.xml'));
  const env = { ...process.env, XDG_CONFIG_HOME: dir };
  const host = spawn(uiHost, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await firstLine(host.stdout);
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const start = performance.now();
  await page.goto(url);
  await page.locator('#comparison-view').waitFor({ state: 'visible', timeout: 120000 });
  await page.locator('#busy').waitFor({ state: 'hidden', timeout: 120000 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  times.push((performance.now() - start) / 1000);
  await context.close();
  host.kill('SIGTERM');
  await new Promise((resolve) => host.on('exit', resolve));
}
await browser.close();
times.sort((a, b) => a - b);
console.log(
  `  ${units} trans-units, ${runs} sessions: first drawn comparison median ${times[Math.floor(runs / 2)].toFixed(3)} s, best ${times[0].toFixed(3)} s`,
);
