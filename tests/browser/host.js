// Starts ui-host (the desktop application without its window) on files in a
// temporary folder and drives its pages in Debian's Chromium.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const binDir = process.env.TARNEL_BIN_DIR || path.resolve(import.meta.dirname, '../../build/bin');
const screenshotDir = process.env.TARNEL_SCREENSHOT_DIR || path.resolve(import.meta.dirname, '../../build/screenshots');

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
// `prefix` is a command that runs it (its program first), for a host in
// surroundings of its own.
export async function startHost(t, work, args, prefix = []) {
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(work.folder, 'config') };
  delete env.LOCALAPPDATA;
  const command = [...prefix, path.join(binDir, 'ui-host'), ...args];
  const child = spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'] });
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
    throw new Error(failure.message + ': ' + errors, { cause: failure });
  }
}

export function mergeArgs(work) {
  return [
    'merge',
    '--rules',
    work.file('rules.xml'),
    '--base',
    work.file('base.xml'),
    '--local',
    work.file('local.xml'),
    '--remote',
    work.file('remote.xml'),
    '--output',
    work.file('out.xml'),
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

// A fresh browser context (its own session storage) showing the host's page,
// at `scale` device pixels per CSS pixel.
export async function openPage(t, host, viewport = { width: 1280, height: 900 }, scale = 1) {
  const context = await (await openBrowser()).newContext({ viewport, deviceScaleFactor: scale });
  t.after(() => context.close());
  const page = await context.newPage();
  page.on('dialog', (dialog) => dialog.accept());
  watchForScriptFaults(t, page);
  await page.goto(host.url);
  return page;
}

// Uncaught script errors and anything the Content-Security-Policy refused
// fail the test.
export function watchForScriptFaults(t, page) {
  const faults = [];
  page.on('pageerror', (failure) => faults.push(failure.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && message.text().includes('Content Security Policy')) {
      faults.push(message.text());
    }
  });
  t.after(() => assert.deepEqual(faults, []));
}

// Texts on the page whose contrast with their background is below 4.5:1.
// Disabled and inert parts, and parts drawn translucent, are left out.
function lowContrastTexts() {
  const channels = (color) => color.match(/[\d.]+/g).map(Number);
  const luminance = ([r, g, b]) => {
    const linear = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const background = (element) => {
    for (let current = element; current; current = current.parentElement) {
      const color = channels(getComputedStyle(current).backgroundColor);
      if (color.length === 3 || color[3] === 1) {
        return color;
      }
    }
    return [255, 255, 255];
  };
  const translucent = (element) => {
    for (let current = element; current; current = current.parentElement) {
      if (Number(getComputedStyle(current).opacity) < 1) {
        return true;
      }
    }
    return false;
  };
  const failures = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    const element = text.parentElement;
    if (
      !text.textContent.trim() ||
      !element.checkVisibility() ||
      element.closest(':disabled, [inert], option') ||
      translucent(element)
    ) {
      continue;
    }
    const [a, b] = [luminance(channels(getComputedStyle(element).color)), luminance(background(element))];
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < 4.5) {
      failures.push(`${text.textContent.trim().slice(0, 40)}: ${ratio.toFixed(2)}`);
    }
  }
  return failures;
}

// Screenshots of the current step in both themes (without saving the theme),
// each checked for texts of too little contrast.
export async function screenshots(page, name) {
  const original = await page.evaluate(() => document.documentElement.dataset.theme);
  for (const theme of ['light', 'dark']) {
    await page.evaluate((value) => (document.documentElement.dataset.theme = value), theme);
    await page.screenshot({ path: path.join(screenshotDir, `${name}-${theme}.png`) });
    assert.deepEqual(await page.evaluate(lowContrastTexts), [], `${name} in the ${theme} theme`);
  }
  await page.evaluate((value) => (document.documentElement.dataset.theme = value), original);
}
