// Renders each screen at 780 × 520 into build/ui-screenshots/ for review.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { useBrowser, INFO, emit, settle, reachInstalling, reachDone } from './harness.mjs';

const env = useBrowser();
const OUT = fileURLToPath(new URL('../../build/ui-screenshots/', import.meta.url));

// Freezes CSS animations: entrances and transitions at their end, endless ones mid-cycle.
const freeze = (page) => page.evaluate(() => {
  for (const a of document.getAnimations()) {
    const timing = a.effect.getComputedTiming();
    if (timing.iterations === Infinity) {
      a.pause();
      a.currentTime = timing.duration * 0.45;
    } else {
      a.finish();
    }
  }
});

const SHOTS = {
  welcome: async () => env.open(),
  'welcome-running': async () => env.open({ answers: { setup_info: { value: { ...INFO, installed: '0.9.2', app_running: true } }, app_running: { value: true } } }),
  'welcome-forced-colors': async () => {
    const opened = await env.open();
    await opened.page.emulateMedia({ forcedColors: 'active' });
    return opened;
  },
  'installing-waiting': async () => {
    const opened = await env.open({ answers: { install: { defer: true } } });
    await reachInstalling(opened.page);
    await emit(opened.page, 'setup-stage', 'permission');
    return opened;
  },
  'installing-progress': async () => {
    const opened = await env.open({ answers: { install: { defer: true } } });
    await reachInstalling(opened.page);
    await emit(opened.page, 'setup-stage', 'permission');
    await emit(opened.page, 'setup-stage', 'installing');
    await opened.page.clock.runFor(1400);
    return opened;
  },
  done: async () => {
    const opened = await env.open();
    await reachDone(opened.page);
    return opened;
  },
  problem: async () => {
    const opened = await env.open({ answers: { install: { defer: true } } });
    await reachInstalling(opened.page);
    await settle(opened.page, 'install', { error: 'cancelled' });
    await opened.page.clock.runFor(200);
    return opened;
  },
};

test('screenshots of every screen', async (t) => {
  await fs.mkdir(OUT, { recursive: true });
  for (const [name, reach] of Object.entries(SHOTS)) {
    await t.test(name, async () => {
      const { page } = await reach();
      await page.mouse.move(0, 519); // away from every control
      await freeze(page);
      await page.waitForTimeout(250); // let the compositor paint the frozen frame
      const png = await page.screenshot({ path: `${OUT}${name}.png` });
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [780, 520]);
    });
  }
});
