// The WebView2 window's bridge script, as the build joins it, running in Chromium over a stand-in of the web
// view's message channel (window.chrome.webview): the real page works through it, and it keeps the contract
// the GTK window's script keeps.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { useBrowser, text } from './harness.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const TOOL = path.join(ROOT, 'build/installer/shell/tools/embed_shell_files');

// The script and its content-policy hash source exactly as the build embeds them in Quillmark Setup.exe.
function builtScript() {
  assert.ok(fs.existsSync(TOOL), `${TOOL} is missing: build the Linux preset first (make build)`);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmark-bridge-'));
  let source;
  try {
    const output = path.join(folder, 'shell_files.cpp');
    execFileSync(TOOL, [output, path.join(ROOT, 'installer/shell/bridge_core.js'),
      path.join(ROOT, 'installer/shell/webview2/bridge_transport.js')]);
    source = fs.readFileSync(output, 'utf8');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  const literal = /shell_script\(\) \{\s*return \{((?:\s*"[^"]*")+), (\d+)\};/.exec(source);
  const hex = [...literal[1].matchAll(/\\x([0-9a-f]{2})/g)].map((m) => m[1]).join('');
  const script = Buffer.from(hex, 'hex');
  assert.equal(script.length, Number(literal[2]));
  const hash = /shell_script_hash_source\(\) \{ return "([^"]*)"; \}/.exec(source)[1];
  return { script: script.toString('utf8'), bytes: script, hash };
}

// Runs in the page before the bridge: the web view's channel with the shell behind it. As on WebView2, what the
// page posts reaches the shell as JSON text, and what the shell posts arrives parsed, later, as a message event.
function fakeWebView2() {
  const listeners = [];
  const host = { received: [], running: null };
  const send = (value) => {
    const text = JSON.stringify(value);
    setTimeout(() => listeners.forEach((listener) => listener({ data: JSON.parse(text) })), 0);
  };
  const INFO = { version: '1.0.0', installed: null, install_dir: 'C:\\Program Files\\Quillmark', app_running: false };
  const answer = (message) => {
    const { id } = message;
    if ('window' in message)
      return ['minimize', 'close', 'start_dragging'].includes(message.operation)
        ? send({ id, ok: null })
        : send({ id, err: `window.${message.operation} is not allowed for window main` });
    if ('bytes' in message)
      return send({ id, err: `bytes ${message.bytes.join(',')}` });
    if (message.shell === 'running_install') return send({ id, ok: host.running });
    if (message.shell === 'install_outcome') return send({ id, err: 'The installer ended with exit code 2.' });
    if ('shell' in message) return send({ id, err: `the shell has no call named ${message.shell}` });
    if (message.cmd === 'setup_info') return send({ id, ok: INFO });
    if (message.cmd === 'app_running') return send({ id, ok: false });
    if (message.cmd === 'install') {
      send({ event: 'setup-stage', payload: 'permission' });
      send({ event: 'setup-stage', payload: 'installing' });
      return send({ id, ok: null });
    }
    return send({ id, err: `Command ${message.cmd} not found` });
  };
  host.send = send;
  window.__host = host;
  window.chrome = {
    webview: {
      addEventListener(type, listener) {
        if (type === 'message') listeners.push(listener);
      },
      postMessage(message) {
        const received = JSON.parse(JSON.stringify(message));
        host.received.push(received);
        answer(received);
      },
    },
  };
}

const env = useBrowser();
const built = builtScript();
let context;
after(async () => context?.close());

// A tab on the real page with the stand-in channel and the built script, both before the page's own scripts.
async function openPage() {
  if (!context) {
    context = await env.browser.newContext({ viewport: { width: 780, height: 520 } });
    await context.addInitScript(fakeWebView2);
    await context.addInitScript({ content: built.script });
  }
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(env.server.url);
  return { page, errors };
}

test('the content policy hash source is that of the joined script', () => {
  assert.equal(built.hash, `'sha256-${createHash('sha256').update(built.bytes).digest('base64')}'`);
  assert.ok(built.script.includes('window.chrome.webview'));
});

test('the page fills its Welcome screen through the bridge, one id per request', async () => {
  const { page, errors } = await openPage();
  await page.waitForFunction(() => document.getElementById('version').textContent === 'Version 1.0.0 for Windows');
  assert.equal(await text(page, '#install-dir'), 'C:\\Program Files\\Quillmark');
  const received = await page.evaluate(() => window.__host.received);
  assert.deepEqual(received[0], { id: 1, cmd: 'setup_info', args: {} });
  assert.equal(new Set(received.map((message) => message.id)).size, received.length);
  assert.deepEqual(errors, []);
  await page.close();
});

test('invoke, listen and currentWindow keep their contract', async () => {
  const { page, errors } = await openPage();
  const outcome = await page.evaluate(async () => {
    const shell = window.__SHELL__;
    const settle = (promise) => promise.then((value) => ['resolved', value], (error) => ['rejected', error]);
    const stages = [];
    shell.listen('setup-stage', (event) => stages.push(event));
    // Stray messages: not an object, an answer to no request, an event nobody listens to.
    window.__host.send('text');
    window.__host.send({ id: 999, ok: 'nobody asked' });
    window.__host.send({ event: 'other', payload: 1 });
    return {
      keys: Object.keys(shell),
      frozen: Object.isFrozen(shell),
      app: await settle(shell.invoke('app_running')),
      install: await settle(shell.invoke('install', { desktopShortcut: true })),
      unknown: await settle(shell.invoke('Install')),
      bytes: await settle(shell.invoke('open_link', new Uint8Array([1, 255]))),
      view: await settle(shell.invoke('open_link', new Uint8Array([9, 1, 2, 3]).subarray(1, 3))),
      minimize: await settle(shell.currentWindow().minimize()),
      maximize: await settle(shell.currentWindow().maximize()),
      none: await settle(shell.runningInstall()),
      running: await (async () => {
        window.__host.running = { stage: 'installing', ended: false };
        const running = await shell.runningInstall();
        return { ...running, frozen: Object.isFrozen(running), outcome: await settle(running.outcome) };
      })(),
      stages,
      sent: window.__host.received.slice(-10),
    };
  });
  assert.deepEqual(outcome.keys, ['invoke', 'listen', 'currentWindow', 'runningInstall']);
  assert.equal(outcome.frozen, true);
  assert.deepEqual(outcome.app, ['resolved', false]);
  assert.deepEqual(outcome.install, ['resolved', null]);
  assert.deepEqual(outcome.unknown, ['rejected', 'Command Install not found']);
  assert.deepEqual(outcome.bytes, ['rejected', 'bytes 1,255']);
  assert.deepEqual(outcome.view, ['rejected', 'bytes 1,2']);
  assert.deepEqual(outcome.minimize, ['resolved', null]);
  assert.deepEqual(outcome.maximize, ['rejected', 'window.maximize is not allowed for window main']);
  assert.deepEqual(outcome.none, ['resolved', null]);
  assert.deepEqual(outcome.running, { stage: 'installing', ended: false, frozen: true,
    outcome: ['rejected', 'The installer ended with exit code 2.'] });
  assert.deepEqual(outcome.stages, [{ event: 'setup-stage', payload: 'permission' },
    { event: 'setup-stage', payload: 'installing' }]);
  assert.deepEqual(outcome.sent.map(({ id, ...message }) => message), [
    { cmd: 'app_running', args: {} },
    { cmd: 'install', args: { desktopShortcut: true } },
    { cmd: 'Install', args: {} },
    { cmd: 'open_link', bytes: [1, 255] },
    { cmd: 'open_link', bytes: [1, 2] },
    { window: 'main', operation: 'minimize', args: {} },
    { window: 'main', operation: 'maximize', args: {} },
    { shell: 'running_install' },
    { shell: 'running_install' },
    { shell: 'install_outcome' },
  ]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the bridge leaves nothing but __SHELL__ in the page', async () => {
  const { page } = await openPage();
  const names = ['openChannel', 'listeners', 'listen', 'emit', 'channel', 'invoke', 'operate', 'currentWindow',
    'asBytes', 'shell', 'pending', 'lastId', 'webview', 'runningInstall'];
  assert.deepEqual(await page.evaluate((list) => list.map((name) => {
    try {
      return typeof globalThis.eval(name);
    } catch {
      return 'undefined';
    }
  }), names), names.map(() => 'undefined'));
  await page.close();
});

test('a left press on a drag region itself asks for a window move, on a button inside it does not', async () => {
  const { page } = await openPage();
  await page.waitForFunction(() => document.getElementById('version').textContent !== '');
  const moves = () => page.evaluate(() =>
    window.__host.received.filter((message) => message.operation === 'start_dragging').length);
  const region = await page.evaluate(() => {
    const bar = document.querySelector('.titlebar');
    const box = bar.getBoundingClientRect();
    const y = box.top + box.height / 2;
    let x = box.left;
    while (x < box.right && !document.elementFromPoint(x, y).hasAttribute('data-shell-drag')) x += 1;
    const button = document.getElementById('minimize').getBoundingClientRect();
    return { x, y, bx: button.left + button.width / 2, by: button.top + button.height / 2 };
  });
  assert.ok(region.x < region.bx, 'no drag region left of the minimise button');
  await page.mouse.click(region.x, region.y);
  await page.waitForFunction(() =>
    window.__host.received.some((message) => message.operation === 'start_dragging'));
  await page.mouse.click(region.bx, region.by);
  await page.mouse.click(region.x, region.y, { button: 'right' });
  assert.equal(await moves(), 1);
  await page.close();
});
