// Welcome screen: filling from setup_info, the running notice and its poll, links, shortcut box.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, INFO, text, calls, setAnswer, settle, visibleStep, reachInstalling } from './harness.mjs';

const env = useBrowser();

const welcomeTexts = (page) => Promise.all(
  ['#version', '#welcome-title', '#welcome-lede', '#install-label', '#running-action', '#install-dir'].map((s) => text(page, s)));

const DEFAULT_LEDE = 'Get back the photos, videos and files you thought were gone, from SD cards, USB drives and hard drives.';

test('Welcome wording follows the installed version', async (t) => {
  const cases = [
    ['same version', { installed: '1.0.0' }, ['Version 1.0.0 for Windows', 'Reinstall Quillmark',
      'Version 1.0.0 is already installed. Reinstalling keeps your purchases and past recoveries.', 'Reinstall', 'Reinstall']],
    ['older installed', { installed: '0.9.2' }, ['Version 1.0.0 for Windows', 'Update Quillmark',
      'Update from version 0.9.2 to 1.0.0. Your purchases and past recoveries are kept.', 'Update', 'Update']],
    ['newer installed', { installed: '2.0.0' }, ['Version 1.0.0 for Windows', 'Update Quillmark',
      'Update from version 2.0.0 to 1.0.0. Your purchases and past recoveries are kept.', 'Update', 'Update']],
    ['compared as text', { installed: '1.0' }, ['Version 1.0.0 for Windows', 'Update Quillmark',
      'Update from version 1.0 to 1.0.0. Your purchases and past recoveries are kept.', 'Update', 'Update']],
    ['nothing installed', { installed: null }, ['Version 1.0.0 for Windows', 'Install Quillmark', DEFAULT_LEDE, 'Install', 'Install']],
    ['empty installed', { installed: '' }, ['Version 1.0.0 for Windows', 'Install Quillmark', DEFAULT_LEDE, 'Install', 'Install']],
  ];
  for (const [name, info, want] of cases) {
    await t.test(name, async () => {
      const { page } = await env.open({ answers: { setup_info: { value: { ...INFO, ...info } } } });
      assert.deepEqual((await welcomeTexts(page)).slice(0, 5), want);
    });
  }
});

test('the installation folder and its tooltip come from setup_info', async () => {
  const { page } = await env.open({ answers: { setup_info: { value: { ...INFO, install_dir: 'D:\\Apps\\Quillmark' } } } });
  assert.equal(await text(page, '#install-dir'), 'D:\\Apps\\Quillmark');
  assert.equal(await page.getAttribute('#install-path', 'title'), 'D:\\Apps\\Quillmark\nInstalled for everyone on this PC');
});

test('setup_info failing leaves the default texts', async () => {
  const { page, errors } = await env.open({ answers: { setup_info: { error: 'The registry could not be read.' } } });
  assert.deepEqual(await welcomeTexts(page),
    ['for Windows', 'Install Quillmark', DEFAULT_LEDE, 'Install', 'Install', 'C:\\Program Files\\Quillmark']);
  assert.equal(await page.getAttribute('#install-path', 'title'), 'Installed for everyone on this PC');
  assert.equal(await page.isVisible('#running-notice'), false);
  assert.deepEqual(errors, []);
});

test('running at load: notice shows, stays while running or unknown, goes within 2 s once closed', async () => {
  const { page } = await env.open({ answers: { setup_info: { value: { ...INFO, app_running: true } }, app_running: { value: true } } });
  assert.equal(await page.isVisible('#running-notice'), true);
  await page.clock.runFor(4000);
  assert.equal(await page.isVisible('#running-notice'), true);
  await setAnswer(page, 'app_running', { error: 'tasklist failed' });
  await page.clock.runFor(2000);
  assert.equal(await page.isVisible('#running-notice'), true, 'a failed check counts as still running');
  const polled = (await calls(page, 'app_running')).length;
  assert.ok(polled >= 3, `polled ${polled} times`);
  await setAnswer(page, 'app_running', { value: false });
  await page.clock.runFor(2000);
  assert.equal(await page.isVisible('#running-notice'), false);
});

test('the poll stays quiet while the notice is hidden', async () => {
  const { page } = await env.open();
  await page.clock.runFor(10000);
  assert.deepEqual(await calls(page, 'app_running'), []);
});

test('the poll stays quiet away from Welcome', async (t) => {
  // setup_info answers late, when the page has moved on, and unhides the notice
  // on the Welcome screen that is no longer showing.
  for (const [name, install, step] of [['during an install', { defer: true }, 'step-installing'],
    ['on the Problem screen', { error: 'The installer failed.' }, 'step-error']]) {
    await t.test(name, async () => {
      const { page } = await env.open({ answers: { setup_info: { defer: true }, install } });
      await reachInstalling(page);
      await page.clock.runFor(200);
      assert.equal(await visibleStep(page), step);
      await settle(page, 'setup_info', { value: { ...INFO, app_running: true } });
      const before = (await calls(page, 'app_running')).length;
      await page.clock.runFor(10000);
      assert.equal((await calls(page, 'app_running')).length, before);
    });
  }
});

test('Install while the product runs shows the notice and stays on Welcome', async () => {
  const { page } = await env.open({ answers: { setup_info: { value: { ...INFO, installed: '0.9.2' } }, app_running: { value: true } } });
  await page.click('#install');
  await page.clock.runFor(500);
  assert.equal(await visibleStep(page), 'step-welcome');
  assert.equal(await text(page, '#running-notice'), 'Quillmark is open. Close it, then click Update.');
  assert.deepEqual(await calls(page, 'install'), []);
});

test('licence link and Get help open the site pages without navigating', async () => {
  const { page } = await env.open({ answers: { install: { error: 'boom' }, open_link: { error: 'refused' } } });
  const url = page.url();
  await page.click('#licence-link');
  await reachInstalling(page);
  await page.clock.runFor(200);
  assert.equal(await visibleStep(page), 'step-error');
  await page.click('#error-help');
  await page.clock.runFor(100);
  assert.deepEqual((await calls(page, 'open_link')).map((c) => c.args),
    [{ url: 'https://quillmark.app/legal/licence/' }, { url: 'https://quillmark.app/support/?topic=bug' }]);
  assert.equal(page.url(), url);
  assert.equal(await visibleStep(page), 'step-error', 'a refused link shows nothing');
});

test('the shortcut box sets the third task and the install argument', async (t) => {
  for (const [clicks, task, desktopShortcut] of [[0, 'Adding it to Start and your desktop', true],
    [1, 'Adding it to the Start menu', false], [2, 'Adding it to Start and your desktop', true]]) {
    await t.test(`${clicks} click(s) on the label text`, async () => {
      const { page } = await env.open({ answers: { install: { defer: true } } });
      for (let i = 0; i < clicks; i++) await page.click('.toggle span:last-child');
      assert.equal(await page.isChecked('#desktop'), desktopShortcut);
      await reachInstalling(page);
      assert.equal(await text(page, '#shortcut-task'), task);
      assert.deepEqual((await calls(page, 'install')).map((c) => c.args), [{ desktopShortcut }]);
    });
  }
});
