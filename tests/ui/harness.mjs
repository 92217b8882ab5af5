// Shared test harness: a static server for installer/ui, headless Chromium, and a
// scripted stand-in for the shell's bridge object.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

const UI_DIR = fileURLToPath(new URL('../../installer/ui/', import.meta.url));
const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

const TYPES = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript', '.png': 'image/png' };

// Serves the page folder on 127.0.0.1 under the shell's content policy.
async function startServer() {
  const server = http.createServer(async (req, res) => {
    const name = new URL(req.url, 'http://x').pathname.replace(/^\/$/, '/index.html');
    const file = path.join(UI_DIR, path.normalize(name));
    try {
      const body = await fs.readFile(file);
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Content-Security-Policy': CSP });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Runs in the page before setup.js. Each command answers from `answers[cmd]`
// (taken from the page address): { value } or { error }, optionally after
// { delay } ms of (fake) time, or { defer: true } to wait for
// window.__fake.settle(cmd, { value | error }). runningInstall() answers the
// same way from answers.running_install (null by default), and the outcome of
// an install it reports from answers.install_outcome.
function installFakeShell() {
  const answers = JSON.parse(new URLSearchParams(location.search).get('fake') || '{}');
  const calls = [];
  const listeners = {};
  const deferred = {};
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
  const answer = (a) => ('error' in a ? Promise.reject(a.error) : Promise.resolve(a.value));
  const record = (cmd, args) => calls.push({ cmd, args, at: performance.now() });
  window.__fake = {
    calls, answers, violations,
    emit(event, payload) { for (const h of listeners[event] || []) h({ payload }); },
    settle(cmd, a) { deferred[cmd].shift()(a); },
    names: null,
  };
  const respond = (cmd) => {
    const a = answers[cmd] || { value: null };
    if (a.defer) return new Promise((resolve) => (deferred[cmd] ||= []).push(resolve)).then(answer);
    if (a.delay) return new Promise((resolve) => setTimeout(resolve, a.delay)).then(() => answer(a));
    return answer(a);
  };
  window.__SHELL__ = {
    invoke(cmd, args = {}) {
      record(cmd, args);
      return respond(cmd);
    },
    runningInstall() {
      return respond('running_install').then((running) =>
        running && { ...running, outcome: respond('install_outcome') });
    },
    listen(event, handler) { (listeners[event] ||= []).push(handler); },
    currentWindow() {
      return {
        minimize() { record('window.minimize'); return Promise.resolve(); },
        close() { record('window.close'); return Promise.resolve(); },
      };
    },
  };
  window.__fake.names = Object.getOwnPropertyNames(window);
}

export const INFO = { version: '1.0.0', installed: null, install_dir: 'C:\\Program Files\\Quillmark', app_running: false };

// A tab with a shell (the fake one unless another init script is given) and a fake
// clock paused from before the first load, so every timer starts from a known
// instant. Time only moves by runFor.
async function openTab(browser, reducedMotion, shell = installFakeShell) {
  const context = await browser.newContext({ viewport: { width: 780, height: 520 }, reducedMotion });
  context.setDefaultTimeout(20000);
  const page = await context.newPage();
  const tab = { page, context, errors: [] };
  page.on('pageerror', (e) => tab.errors.push(String(e)));
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.addInitScript(shell);
  return tab;
}

// Loads the page afresh in the tab, with the given answers for the fake shell.
let loads = 0;
async function load(tab, url, answers) {
  const fake = { setup_info: { value: INFO }, app_running: { value: false }, ...answers };
  tab.errors = [];
  await tab.page.emulateMedia({ forcedColors: 'none' });
  await tab.page.goto(`${url}?load=${++loads}&fake=${encodeURIComponent(JSON.stringify(fake))}`);
  return { page: tab.page, context: tab.context, errors: tab.errors };
}

async function openPage(browser, url, { answers = {}, reducedMotion = 'no-preference' } = {}) {
  return load(await openTab(browser, reducedMotion), url, answers);
}

// Helpers read through the DOM, the way the user sees it.
export const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.cmd === c), cmd);
export const text = (page, sel) => page.locator(sel).evaluate((el) => el.textContent.replace(/\s+/g, ' ').trim());
export const visibleStep = (page) => page.evaluate(() =>
  [...document.querySelectorAll('.step')].filter((s) => !s.hidden).map((s) => s.id).join(','));
export const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
export const settle = (page, cmd, a) => page.evaluate(([c, x]) => window.__fake.settle(c, x), [cmd, a]);
export const setAnswer = (page, cmd, a) => page.evaluate(([c, x]) => { window.__fake.answers[c] = x; }, [cmd, a]);
export const classes = (page, sel) => page.locator(sel).evaluate((el) => [...el.classList].sort().join(' '));

// Shared browser and server for one test file. Tests reuse one tab per motion
// preference, each loading the page afresh: opening tabs is the slow part.
export function useBrowser() {
  const env = { contexts: [], tabs: {} };
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    for (const c of env.contexts) await c.close();
    await env.browser?.close();
    await env.server?.close();
  });
  // `shell`, when given, is an init script that puts its own bridge object in place of the fake one; it reads
  // the same answers from the page address and keeps window.__fake as the fake does.
  env.open = async ({ answers, reducedMotion = 'no-preference', shell } = {}) => {
    const key = `${reducedMotion}/${shell ? shell.name : 'fake'}`;
    if (!env.tabs[key]) {
      env.tabs[key] = openTab(env.browser, reducedMotion, shell);
      env.contexts.push((await env.tabs[key]).context);
    }
    return load(await env.tabs[key], env.server.url, answers);
  };
  // A tab of its own for checks that only read the page.
  env.openShared = async (options) => {
    const opened = await openPage(env.browser, env.server.url, options);
    env.contexts.push(opened.context);
    return opened;
  };
  return env;
}

// Presses Install and lets the screen change finish.
export async function reachInstalling(page) {
  await page.click('#install');
  await page.clock.runFor(200);
}

// Runs a successful attempt through to the Done screen.
export async function reachDone(page) {
  await page.click('#install');
  await page.clock.runFor(2200 + 650 + 200);
}
