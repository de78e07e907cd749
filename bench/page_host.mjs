// What the page benchmarks share: the test host serving a merge of the
// generated files in a folder, and headless Chromium to open its page.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from '../tests/browser/node_modules/playwright-core/index.mjs';

// startHost runs UI_HOST on FOLDER's base, local and remote with its rules,
// and resolves once the host has printed the page's address.
export function startHost(uiHost, folder) {
  mkdirSync(path.join(folder, 'config'), { recursive: true });
  const file = (name) => path.join(folder, name);
  const args = [
    'merge',
    '--rules',
    file('rules.xml'),
    '--base',
    file('base.xml'),
    '--local',
    file('local.xml'),
    '--remote',
    file('remote.xml'),
    '--output',
    file('out.xml'),
  ];
  const child = spawn(uiHost, args, {
    env: { ...process.env, XDG_CONFIG_HOME: file('config') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve) =>
    createInterface({ input: child.stdout }).once('line', (url) => resolve({ child, url })),
  );
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
}
