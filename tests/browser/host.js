// Starts ui-host (the desktop application without its window) on files in a
// temporary folder and drives its pages in Debian's Chromium.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const binDir = process.env.TARNEL_BIN_DIR || path.resolve(import.meta.dirname, '../../build/bin');
const screenshotDir =
  process.env.TARNEL_SCREENSHOT_DIR || path.resolve(import.meta.dirname, '../../build/screenshots');

// A folder for one test's files; `config` holds the preferences file.
export function workFolder(t) {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarnel-pages-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  mkdirSync(path.join(folder, 'config'));
  return {
    folder,
    file: (name) => path.join(folder, name),
    write: (name, text) => writeFileSync(path.join(folder, name), text),
    read: (name) => readFileSync(path.join(folder, name), 'utf8'),
  };
}

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: stream });
    lines.once('line', (line) => resolve(line));
    lines.once('close', () => reject(new Error('ui-host ended before printing its address')));
  });
}

// Runs ui-host with the arguments of tarnel-ui; `exited` gives its exit code.
export async function startHost(t, work, args) {
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(work.folder, 'config') };
  delete env.LOCALAPPDATA;
  const child = spawn(path.join(binDir, 'ui-host'), args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  t.after(() => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
    }
    return exited;
  });
  try {
    const url = await firstLine(child.stdout);
    return { url, exited, origin: new URL(url).origin };
  } catch (failure) {
    await exited;
    throw new Error(failure.message + ': ' + errors);
  }
}

export function mergeArgs(work) {
  return [
    'merge',
    '--rules', work.file('rules.xml'),
    '--base', work.file('base.xml'),
    '--local', work.file('local.xml'),
    '--remote', work.file('remote.xml'),
    '--output', work.file('out.xml'),
  ];
}

let browser = null;

export async function openBrowser() {
  browser ??= await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
  return browser;
}

export async function closeBrowser() {
  await browser?.close();
  browser = null;
}

// A fresh browser context (its own session storage) showing the host's page.
export async function openPage(t, host, viewport = { width: 1280, height: 900 }) {
  const context = await (await openBrowser()).newContext({ viewport });
  t.after(() => context.close());
  const page = await context.newPage();
  page.on('dialog', (dialog) => dialog.accept());
  await page.goto(host.url);
  return page;
}

// Screenshots of the current step in both themes, without saving the theme.
export async function screenshots(page, name) {
  const original = await page.evaluate(() => document.documentElement.dataset.theme);
  for (const theme of ['light', 'dark']) {
    await page.evaluate((value) => (document.documentElement.dataset.theme = value), theme);
    await page.screenshot({ path: path.join(screenshotDir, `${name}-${theme}.png`) });
  }
  await page.evaluate((value) => (document.documentElement.dataset.theme = value), original);
}
