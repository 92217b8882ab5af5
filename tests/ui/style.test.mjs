// Rendering rules: fit in the window, light scheme, control states, reduced motion, high contrast.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, INFO, reachInstalling } from './harness.mjs';

const env = useBrowser();

const style = (page, sel, props) => page.locator(sel).evaluate((el, ps) => {
  const cs = getComputedStyle(el);
  return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p)]));
}, props);

test('the fullest Welcome screen and every other screen fit the 780 × 520 window', async () => {
  const longDir = 'C:\\Program Files\\A very long folder name that will not fit on the options row\\Quillmark';
  const { page } = await env.open({
    answers: { setup_info: { value: { ...INFO, installed: '0.9.2', install_dir: longDir, app_running: true } }, install: { defer: true } },
  });
  const overflow = () => page.evaluate(() => {
    const step = [...document.querySelectorAll('.step')].find((s) => !s.hidden);
    for (const s of document.querySelectorAll('.step')) s.hidden = s !== step; // measure one at a time
    return { step: step.id, over: step.scrollHeight - step.clientHeight, page: document.documentElement.scrollHeight };
  });
  assert.deepEqual(await overflow(), { step: 'step-welcome', over: 0, page: 520 });
  const dir = await page.locator('#install-dir').evaluate((el) => ({ cut: el.scrollWidth > el.clientWidth, lines: Math.round(el.getBoundingClientRect().height / 12) }));
  assert.deepEqual(dir, { cut: true, lines: 1 });
  assert.ok((await page.locator('.toggle').boundingBox()).height < 24, 'the toggle stays on one line');
  const right = await page.evaluate(() => document.getElementById('install-path').getBoundingClientRect().right);
  assert.ok(right <= 780 - 36, 'the folder stays inside the pane padding');

  await reachInstalling(page);
  assert.deepEqual(await overflow(), { step: 'step-installing', over: 0, page: 520 });
  for (const id of ['step-done', 'step-error']) {
    await page.evaluate((x) => { for (const s of document.querySelectorAll('.step')) s.hidden = s.id !== x; }, id);
    assert.deepEqual(await overflow(), { step: id, over: 0, page: 520 });
  }
});

test('the page stays light under a dark system theme', async () => {
  const context = await env.browser.newContext({ colorScheme: 'dark', viewport: { width: 780, height: 520 } });
  env.contexts.push(context);
  const page = await context.newPage();
  await page.goto(env.server.url);
  assert.deepEqual(await style(page, 'body', ['background-color', 'color-scheme']), { 'background-color': 'rgb(238, 242, 250)', 'color-scheme': 'light' });
  assert.deepEqual(await style(page, '#welcome-title', ['color']), { color: 'rgb(21, 23, 28)' });
  assert.deepEqual(await style(page, '.pane', ['background-color']), { 'background-color': 'rgba(255, 255, 255, 0.92)' });
});

test('close button: red under the pointer, but plain at 35% when disabled', async () => {
  const { page } = await env.open({ answers: { install: { defer: true } } });
  await page.hover('#close');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('close')).backgroundColor === 'rgb(196, 43, 28)');
  await reachInstalling(page);
  await page.hover('#close', { force: true });
  // Read the settled look, not a frame of the colour transition from the earlier hover.
  await page.waitForFunction(() => document.getElementById('close').getAnimations().length === 0);
  assert.deepEqual(await style(page, '#close', ['opacity', 'background-color', 'color']),
    { opacity: '0.35', 'background-color': 'rgba(0, 0, 0, 0)', color: 'rgb(42, 46, 54)' });
});

test('reduced motion: animations collapse and the done tick is drawn from the start', async (t) => {
  for (const [reducedMotion, offset, duration] of [['reduce', '0px', '1e-05s'], ['no-preference', '40px', '0.4s']]) {
    await t.test(reducedMotion, async () => {
      const { page } = await env.open({ reducedMotion });
      await page.evaluate(() => { document.getElementById('step-done').hidden = false; });
      const tick = await page.locator('.dm-tick').evaluate((el) => {
        const duration = getComputedStyle(el).animationDuration;
        el.style.animation = 'none'; // read the resting value, not the running animation
        return [getComputedStyle(el).strokeDashoffset, duration];
      });
      assert.deepEqual(tick, [offset, duration]);
    });
  }
});

test('high contrast keeps a boundary on every control and a focus ring; the normal look is untouched', async (t) => {
  const controls = ['#minimize', '#close', '#install', '.switch', '#progress'];
  for (const forcedColors of ['active', 'none']) {
    await t.test(forcedColors, async () => {
      const { page } = await env.open();
      await page.emulateMedia({ forcedColors });
      const borders = await page.evaluate((sels) => sels.map((s) => {
        const cs = getComputedStyle(document.querySelector(s));
        return `${s} ${cs.borderTopStyle} ${cs.borderTopWidth}`;
      }), controls);
      const want = forcedColors === 'active'
        ? controls.map((s) => `${s} solid 1px`)
        : ['#minimize none 0px', '#close none 0px', '#install solid 1px', '.switch none 0px', '#progress none 0px'];
      assert.deepEqual(borders, want);
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const el = document.activeElement;
        const target = el.id === 'desktop' ? el.nextElementSibling : el;
        const cs = getComputedStyle(target);
        return [el.id, cs.outlineStyle, cs.outlineWidth];
      });
      assert.deepEqual(ring.slice(1), ['solid', '2px'], `focus ring on ${ring[0]}`);
    });
  }
});
