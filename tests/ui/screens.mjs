// The page's screens in the states a user sees, reached through the fake shell, and a still frame of each.
import { INFO, emit, settle, reachInstalling, reachDone } from './harness.mjs';

// Freezes CSS animations: entrances and transitions at their end, endless ones mid-cycle.
export const freeze = (page) => page.evaluate(() => {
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

// The Installing screen reached by Enter on the desktop shortcut option, the install left running.
async function installingByKeyboard(env) {
  const opened = await env.open({ answers: { install: { defer: true } } });
  await opened.page.focus('#desktop');
  await opened.page.keyboard.press('Enter');
  await opened.page.clock.runFor(200);
  return opened;
}

// Each entry opens the page through `env` and brings it to one screen.
export const SCREENS = {
  welcome: async (env) => env.open(),
  'welcome-running': async (env) => env.open({ answers: { setup_info: { value: { ...INFO, installed: '0.9.2', app_running: true } }, app_running: { value: true } } }),
  'welcome-forced-colors': async (env) => {
    const opened = await env.open();
    await opened.page.emulateMedia({ forcedColors: 'active' });
    return opened;
  },
  'installing-by-keyboard': installingByKeyboard,
  'installing-waiting': async (env) => {
    const opened = await env.open({ answers: { install: { defer: true } } });
    await reachInstalling(opened.page);
    await emit(opened.page, 'setup-stage', 'permission');
    return opened;
  },
  'installing-progress': async (env) => {
    const opened = await env.open({ answers: { install: { defer: true } } });
    await reachInstalling(opened.page);
    await emit(opened.page, 'setup-stage', 'permission');
    await emit(opened.page, 'setup-stage', 'installing');
    await opened.page.clock.runFor(3400); // the glide has come to rest at 90 %
    return opened;
  },
  done: async (env) => {
    const opened = await env.open();
    await reachDone(opened.page);
    return opened;
  },
  problem: async (env) => {
    const opened = await env.open({ answers: { install: { defer: true } } });
    await reachInstalling(opened.page);
    await settle(opened.page, 'install', { error: 'cancelled' });
    await opened.page.clock.runFor(200);
    return opened;
  },
  'problem-by-keyboard': async (env) => {
    const opened = await installingByKeyboard(env);
    await settle(opened.page, 'install', { error: 'The installer ended with code 2.' });
    await opened.page.clock.runFor(200);
    return opened;
  },
};

// A still PNG of the page as it stands, with the pointer away from every control: every animation finished and
// then taken off, so that nothing is left for the compositor to paint late on a loaded machine (the endless
// ones rest at their first frame), and the same image twice running.
export async function still(page) {
  await page.mouse.move(0, 519);
  await freeze(page);
  await page.addStyleTag({ content: '*, *::before, *::after { animation: none !important; transition: none !important; }' });
  let last = await page.screenshot();
  for (let tries = 0; tries < 20; tries++) {
    await page.waitForTimeout(100);
    const png = await page.screenshot();
    if (png.equals(last)) return png;
    last = png;
  }
  throw new Error('the page did not come to rest within 20 screenshots');
}
