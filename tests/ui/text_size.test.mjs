// The page in views smaller than 780 × 520, as WebView2 lays it out when the window cannot grow with the
// user's text size or display scaling leaves a smaller work area: every action of each screen lies inside
// the view and takes a click at its centre; text that does not fit scrolls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.mjs';
import { SCREENS, freeze } from './screens.mjs';

const env = useBrowser();

const TITLE_BAR = ['#minimize', '#close'];
const ACTIONS = {
  welcome: ['.toggle', '#licence-link', '#install'],
  'welcome-running': ['.toggle', '#licence-link', '#install', '#running-notice'],
  'installing-waiting': [],
  done: ['#finish-close', '#launch'],
  problem: ['#error-help', '#retry'],
};

// Text sizes 125 % to 225 % in a 780 × 520 window, and a 780 × 492 one (200 % display scaling on a
// 1,080-line screen, whose work area is that high).
const VIEWS = [1.25, 1.5, 1.75, 2, 2.25].map((s) => [`text size ${s * 100} %`, Math.round(780 / s), Math.round(520 / s)])
  .concat([['work area 492 high', 780, 492]]);

// For each selector, why it is not reachable: outside the view, or another element at its centre.
const unreachable = (page, selectors) => page.evaluate((list) => list.flatMap((sel) => {
  const el = document.querySelector(sel);
  const box = el.getClientRects()[0]; // a link that wraps is pressed on its first line
  if (!box || box.width === 0) return [`${sel} has no box`];
  const { innerWidth: w, innerHeight: h } = window;
  if (box.left < 0 || box.top < 0 || box.right > w + 0.5 || box.bottom > h + 0.5) {
    return [`${sel} at ${[box.left, box.top, box.right, box.bottom].map(Math.round)} is outside ${w} × ${h}`];
  }
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return el.contains(hit) ? [] : [`${sel} is covered by ${hit ? hit.tagName + '.' + hit.className : 'nothing'}`];
}), selectors);

// Text that does not fit its place, outside a box that scrolls.
const spilled = (page) => page.evaluate(() => {
  const screen = [...document.querySelectorAll('.step')].find((s) => !s.hidden);
  return [screen, ...screen.querySelectorAll('*')].filter((el) => {
    const style = getComputedStyle(el);
    const scrolls = style.overflowY === 'auto' || style.overflowY === 'scroll';
    return !scrolls && el.scrollHeight > el.clientHeight + 1 && el.clientHeight > 0 && style.display !== 'inline';
  }).map((el) => el.id || el.className);
});

test('every action stays inside a smaller view and takes a click', async (t) => {
  for (const [view, width, height] of VIEWS) {
    await t.test(view, async () => {
      // The page loads into a view of that size, as it does in the window.
      await (await env.open()).page.setViewportSize({ width, height });
      for (const [name, actions] of Object.entries(ACTIONS)) {
        const { page } = await SCREENS[name](env);
        await freeze(page); // entrance animations over
        assert.deepEqual(await unreachable(page, [...TITLE_BAR, ...actions]), [], `${name} in ${width} × ${height}`);
        assert.deepEqual(await spilled(page), [], `${name} in ${width} × ${height}: text cut off`);
      }
    });
  }
});
