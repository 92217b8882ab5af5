// The page on a shell that offers exactly what the page is promised and nothing more: invoke, listen, and the
// current window with minimize and close. Written from that contract alone, apart from our own shells.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, calls, emit, settle, setAnswer, text, visibleStep } from './harness.mjs';

const env = useBrowser();

// Runs in the page before setup.js. The bridge object holds the three promised operations only:
//   invoke(cmd, args) -> a Promise of the command's JSON result, rejected with the error string;
//   listen(event, handler) -> handler({ payload }) for each event;
//   currentWindow() -> { minimize(), close() }, each giving a Promise.
// What the commands answer comes from the page address, as with the fake shell ({ value } or { error }, or
// { defer: true } to wait for window.__fake.settle); window.__fake records calls for the test, outside the
// bridge object.
function installMinimalShell() {
  const answers = JSON.parse(new URLSearchParams(location.search).get('fake') || '{}');
  const calls = [];
  const handlers = {};
  const held = {};
  const reply = (a) => ('error' in a ? Promise.reject(a.error) : Promise.resolve(a.value));
  window.__fake = {
    calls, answers,
    emit(event, payload) { for (const handler of handlers[event] || []) handler({ payload }); },
    settle(cmd, a) { held[cmd].shift()(a); },
  };
  const operation = (name) => () => { calls.push({ cmd: `window.${name}` }); return Promise.resolve(); };
  window.__SHELL__ = Object.freeze({
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const a = answers[cmd] || { value: null };
      if (a.defer) return new Promise((resolve) => (held[cmd] ||= []).push(resolve)).then(reply);
      return reply(a);
    },
    listen(event, handler) { (handlers[event] ||= []).push(handler); },
    currentWindow: () => Object.freeze({ minimize: operation('minimize'), close: operation('close') }),
  });
}

const open = (answers) => env.open({ shell: installMinimalShell, answers });
const DONE_AFTER = 2200 + 650 + 200;

test('an install runs through its stages to Done', async () => {
  const { page, errors } = await open({ install: { defer: true } });
  await page.click('#install');
  await page.clock.runFor(200);
  assert.equal(await visibleStep(page), 'step-installing');
  assert.equal(await page.isDisabled('#close'), true);
  assert.deepEqual((await calls(page, 'install')).map((c) => c.args), [{ desktopShortcut: true }]);
  await emit(page, 'setup-stage', 'permission');
  assert.equal(await text(page, '#install-status'), 'Waiting for your permission\u2026');
  await emit(page, 'setup-stage', 'installing');
  assert.equal(await text(page, '#install-status'), 'Installing Quillmark. This only takes a moment.');
  await settle(page, 'install', { value: null });
  await page.clock.runFor(DONE_AFTER);
  assert.equal(await visibleStep(page), 'step-done');
  assert.equal(await page.isDisabled('#close'), false);
  assert.deepEqual(errors, []);
});

test('Try again after a failed install starts a new one', async () => {
  const { page, errors } = await open({ install: { error: 'The installer ended with exit code 2.' } });
  await page.click('#install');
  await page.clock.runFor(400);
  assert.equal(await visibleStep(page), 'step-error');
  assert.equal(await text(page, '#error-text'), 'The installer ended with exit code 2.');
  await setAnswer(page, 'install', { value: null });
  await page.click('#retry');
  await page.clock.runFor(DONE_AFTER);
  assert.equal(await visibleStep(page), 'step-done');
  assert.equal((await calls(page, 'install')).length, 2);
  assert.deepEqual(errors, []);
});

test('Open Quillmark launches it and closes the window 300 ms later', async () => {
  const { page, errors } = await open();
  await page.click('#install');
  await page.clock.runFor(DONE_AFTER);
  await page.click('#launch');
  await page.clock.runFor(299);
  assert.deepEqual(await calls(page, 'window.close'), []);
  await page.clock.runFor(1);
  assert.equal((await calls(page, 'launch_app')).length, 1);
  assert.equal((await calls(page, 'window.close')).length, 1);
  assert.deepEqual(errors, []);
});

test('Close and Escape on Welcome close the window at once', async (t) => {
  const presses = {
    'the close button': (page) => page.click('#close'),
    'Escape': (page) => page.keyboard.press('Escape'),
  };
  for (const [name, press] of Object.entries(presses)) {
    await t.test(name, async () => {
      const { page, errors } = await open();
      await press(page);
      assert.equal((await calls(page, 'window.close')).length, 1);
      assert.deepEqual(errors, []);
    });
  }
});
