// Window buttons, launching, and the keyboard, wheel and context-menu handling.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, text, calls, setAnswer, visibleStep, reachInstalling, reachDone } from './harness.mjs';

const env = useBrowser();

const closes = async (page) => (await calls(page, 'window.close')).length;

// Gets the page to each screen: Installing with a pending install, Done with a
// successful one, Problem with a failed one.
const SCREENS = {
  'step-welcome': async () => {},
  'step-installing': async (page) => { await setAnswer(page, 'install', { defer: true }); await reachInstalling(page); },
  'step-done': async (page) => { await setAnswer(page, 'install', { value: null }); await reachDone(page); },
  'step-error': async (page) => { await setAnswer(page, 'install', { error: 'No.' }); await reachInstalling(page); await page.clock.runFor(200); },
};

test('Escape closes the window on every screen but Installing', async (t) => {
  for (const [step, closed] of [['step-welcome', 1], ['step-installing', 0], ['step-done', 1], ['step-error', 1]]) {
    await t.test(step, async () => {
      const { page } = await env.open();
      await SCREENS[step](page);
      assert.equal(await visibleStep(page), step);
      await page.keyboard.press('Escape');
      assert.equal(await closes(page), closed);
    });
  }
});

test('title-bar buttons: close is disabled and ignored while installing, minimise always works', async () => {
  const { page } = await env.open({ answers: { install: { value: null, delay: 1000 } } });
  await reachInstalling(page);
  assert.equal(await page.isDisabled('#close'), true);
  await page.click('#close', { force: true });
  await page.click('#minimize');
  assert.equal(await closes(page), 0);
  assert.equal((await calls(page, 'window.minimize')).length, 1);
  assert.equal(await visibleStep(page), 'step-installing');
  await page.clock.runFor(3000);
  assert.equal(await visibleStep(page), 'step-done');
  await page.click('#close');
  await page.click('#finish-close');
  assert.equal(await closes(page), 2);
});

test('Open Quillmark launches, stays disabled and closes the window 300 ms later', async () => {
  const { page } = await env.open();
  await reachDone(page);
  await page.click('#launch');
  assert.equal(await page.isDisabled('#launch'), true);
  await page.click('#launch', { force: true });
  await page.keyboard.press('Enter');
  await page.clock.runFor(299);
  assert.equal(await closes(page), 0);
  await page.clock.runFor(1);
  assert.equal(await closes(page), 1);
  assert.equal((await calls(page, 'launch_app')).length, 1);
  assert.equal(await page.isDisabled('#launch'), true);
});

test('a failed launch shows "Quillmark is installed", and Try again starts a new attempt', async () => {
  const sentence = 'Quillmark could not be opened. Find it in the Start menu.';
  const { page } = await env.open({ answers: { launch_app: { error: sentence } } });
  await reachDone(page);
  await page.click('#launch');
  await page.clock.runFor(400);
  assert.equal(await visibleStep(page), 'step-error');
  assert.equal(await text(page, '#error-title'), 'Quillmark is installed');
  assert.equal(await text(page, '#error-text'), sentence);
  assert.equal(await page.isDisabled('#launch'), false);
  assert.equal(await closes(page), 0);
  await page.click('#retry');
  await page.clock.runFor(200);
  assert.equal(await visibleStep(page), 'step-installing');
  assert.equal((await calls(page, 'install')).length, 2);
});

test('Enter presses the primary action unless a button or link has focus', async (t) => {
  const cases = [
    ['shortcut box on Welcome', 'step-welcome', '#desktop', ['app_running', 'install']],
    ['nothing focused on Welcome', 'step-welcome', null, ['app_running', 'install']],
    ['licence link', 'step-welcome', '#licence-link', ['open_link']],
    ['minimise button', 'step-welcome', '#minimize', ['window.minimize']],
    ['Installing screen', 'step-installing', null, []],
    ['nothing focused on Done', 'step-done', null, ['launch_app']],
    ['Close focused on Done', 'step-done', '#finish-close', ['window.close']],
    ['nothing focused on Problem', 'step-error', null, ['app_running', 'install']],
  ];
  for (const [name, step, focus, want] of cases) {
    await t.test(name, async () => {
      const { page } = await env.open();
      await SCREENS[step](page);
      if (focus) await page.focus(focus);
      else await page.evaluate(() => document.activeElement.blur());
      const before = (await calls(page)).length;
      await page.keyboard.press('Enter');
      await page.clock.runFor(10);
      assert.deepEqual((await calls(page)).slice(before).map((c) => c.cmd), want);
      assert.equal(await page.isChecked('#desktop'), true);
    });
  }
});

test('reload, print, find, source, save and zoom keys, Ctrl-wheel and right click are suppressed', async () => {
  const { page } = await env.open();
  await page.evaluate(() => {
    window.__seen = [];
    for (const type of ['keydown', 'wheel', 'contextmenu']) {
      window.addEventListener(type, (e) => window.__seen.push(`${type === 'keydown' ? e.key : type}${e.ctrlKey ? '+ctrl' : ''}:${e.defaultPrevented}`));
    }
  });
  const blocked = ['F5', 'Control+r', 'Control+Shift+R', 'Control+p', 'Control+f', 'Control+u', 'Control+s',
    'Control+Shift+Equal', 'Control+Equal', 'Control+Minus', 'Control+Digit0', 'Meta+r'];
  const allowed = ['r', 'Control+a', 'Control+c', 'F1', 'Shift+Equal'];
  for (const key of [...blocked, ...allowed]) await page.keyboard.press(key);
  await page.mouse.move(500, 200);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -120);
  await page.keyboard.up('Control');
  await page.mouse.wheel(0, 120);
  await page.click('.pane', { button: 'right' });
  await page.waitForFunction(() => window.__seen.filter((s) => !s.startsWith('Control') && !s.startsWith('Meta')
    && !s.startsWith('Shift')).length >= 20);
  const seen = (await page.evaluate(() => window.__seen)).filter((s) => !/^(Control|Meta|Shift)/.test(s));
  assert.deepEqual(seen, [
    'F5:true', 'r+ctrl:true', 'R+ctrl:true', 'p+ctrl:true', 'f+ctrl:true', 'u+ctrl:true', 's+ctrl:true',
    '++ctrl:true', '=+ctrl:true', '-+ctrl:true', '0+ctrl:true', 'r:true',
    'r:false', 'a+ctrl:false', 'c+ctrl:false', 'F1:false', '+:false',
    'wheel+ctrl:true', 'wheel:false', 'contextmenu:true',
  ]);
  assert.deepEqual(await calls(page, 'window.close'), []);
});

test('the licence link opens through the shell on a plain click only; no click opens a second page', async (t) => {
  const cases = [
    ['plain click', {}, true],
    ['middle click', { button: 'middle' }, false],
    ['Ctrl-click', { modifiers: ['Control'] }, false],
    ['Shift-click', { modifiers: ['Shift'] }, false],
    ['Meta-click', { modifiers: ['Meta'] }, false],
    ['Alt-click', { modifiers: ['Alt'] }, false],
  ];
  for (const [name, options, opens] of cases) {
    await t.test(name, async () => {
      const { page, context } = await env.open();
      const address = page.url();
      await page.evaluate(() => {
        window.__seen = [];
        for (const type of ['click', 'auxclick']) {
          window.addEventListener(type, (e) => window.__seen.push(`${type}:${e.defaultPrevented}`));
        }
      });
      const popup = context.waitForEvent('page', { timeout: 1500 }).then((p) => p.url(), () => null);
      await page.click('#licence-link', options);
      assert.equal(await popup, null);
      assert.deepEqual(await page.evaluate(() => window.__seen), [options.button ? 'auxclick:true' : 'click:true']);
      assert.equal(page.url(), address);
      const links = (await calls(page, 'open_link')).map((call) => call.args.url);
      assert.deepEqual(links, opens ? ['https://quillmark.app/legal/licence/'] : []);
    });
  }
});
