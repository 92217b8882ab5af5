// Install attempts: timing, stages, progress story, failures, retries and double presses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, text, calls, emit, settle, setAnswer, visibleStep, classes, reachInstalling } from './harness.mjs';

const env = useBrowser();

const bar = (page) => page.evaluate(() => ({
  width: document.getElementById('progress-fill').style.width,
  pct: document.getElementById('progress-pct').textContent,
  now: document.getElementById('progress').getAttribute('aria-valuenow'),
  waiting: document.getElementById('progress').classList.contains('waiting'),
  tasks: [...document.querySelectorAll('#tasks li')].map((li) => [...li.classList].join(' ')),
}));

test('Done comes no sooner than 2,200 ms after the start plus 650 ms, with the bar full', async (t) => {
  for (const [delay, leaveAt] of [[500, 2850], [3000, 3650]]) {
    await t.test(`install answering after ${delay} ms`, async () => {
      const { page } = await env.open({ answers: { install: { value: null, delay } } });
      await page.click('#install');
      await page.clock.runFor(leaveAt - 1);
      assert.equal(await visibleStep(page), 'step-installing');
      assert.equal(await classes(page, '#step-installing'), 'entering step');
      assert.equal(await page.isDisabled('#close'), true);
      await page.clock.runFor(1);
      assert.equal(await classes(page, '#step-installing'), 'entering leaving step', 'the Done screen starts coming in');
      assert.equal(await page.isDisabled('#close'), false);
      await page.clock.runFor(180);
      assert.equal(await visibleStep(page), 'step-done');
      assert.equal(await classes(page, '#step-done'), 'entering step step-center');
      assert.equal(await classes(page, '#step-installing'), 'entering step');
      assert.deepEqual(await bar(page), { width: '100%', pct: '100%', now: '100', waiting: false, tasks: ['done', 'done', 'done'] });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'launch');
    });
  }
});

test('stages drive the status line, the permission hint and the bar', async () => {
  const { page } = await env.open({ answers: { install: { defer: true } } });
  await reachInstalling(page);
  assert.equal(await text(page, '#install-status'), 'Getting ready\u2026');
  assert.deepEqual(await bar(page), { width: '0%', pct: '0%', now: '0', waiting: false, tasks: ['', '', ''] });

  await page.evaluate(() => { document.getElementById('progress-fill').style.transition = 'none'; });
  await emit(page, 'setup-stage', 'permission');
  assert.equal(await text(page, '#install-status'), 'Waiting for your permission\u2026');
  assert.equal((await bar(page)).pct, '');
  assert.equal((await bar(page)).waiting, true);
  // While waiting, the fill is the fixed-width sweep whatever its inline width.
  const sweep = await page.evaluate(() => {
    const fill = document.getElementById('progress-fill');
    return [getComputedStyle(fill).animationName, fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width];
  });
  assert.equal(sweep[0], 'indeterminate');
  assert.ok(Math.abs(sweep[1] - 0.28) < 0.01, `sweep width ${sweep[1]}`);

  await emit(page, 'setup-stage', 'something-else');
  assert.equal(await text(page, '#install-status'), 'Waiting for your permission\u2026', 'unknown stages are ignored');

  await emit(page, 'setup-stage', 'installing');
  assert.equal(await text(page, '#install-status'), 'Installing Quillmark. This only takes a moment.');
  assert.deepEqual((await bar(page)).waiting, false);
  assert.equal((await bar(page)).pct, '4%');
  assert.equal(await classes(page, '#permission-hint'), 'gone permission');
  assert.equal(await page.isVisible('#permission-hint'), true, 'still in the layout while it fades');
  await page.clock.runFor(299);
  assert.equal(await classes(page, '#permission-hint'), 'gone permission');
  await page.clock.runFor(1);
  assert.equal(await classes(page, '#permission-hint'), 'collapsed gone permission');
  assert.equal(await page.isVisible('#permission-hint'), false);
});

test('the glide after "installing" reaches the task thresholds on its ease-out curve', async () => {
  const { page } = await env.open({ answers: { install: { defer: true } } });
  await reachInstalling(page);
  await emit(page, 'setup-stage', 'installing');
  // Each step's mark, with rAF frames up to 16 ms late: 30% at ~362 ms, 62% at ~999 ms, 88% at ~2,287 ms.
  const steps = [[340, ['active', '', '']], [60, ['done', 'active', '']], [580, ['done', 'active', '']],
    [50, ['done', 'done', 'active']], [1250, ['done', 'done', 'active']], [60, ['done', 'done', 'done']]];
  for (const [ms, tasks] of steps) {
    await page.clock.runFor(ms);
    assert.deepEqual((await bar(page)).tasks, tasks, `after +${ms} ms`);
  }
  await page.clock.runFor(1000);
  assert.deepEqual(await bar(page), { width: '90%', pct: '90%', now: '90', waiting: false, tasks: ['done', 'done', 'done'] });
});

test('every value the bar shows marks the tasks and rounds the percentage by the rule', async () => {
  const { page } = await env.open({ answers: { install: { defer: true } } });
  await page.evaluate(() => {
    window.__frames = [];
    const fill = document.getElementById('progress-fill');
    new MutationObserver(() => window.__frames.push({
      p: parseFloat(fill.style.width),
      pct: document.getElementById('progress-pct').textContent,
      now: document.getElementById('progress').getAttribute('aria-valuenow'),
      tasks: [...document.querySelectorAll('#tasks li')].map((li) => [li.dataset.at, li.className]),
    })).observe(fill, { attributes: true });
  });
  await reachInstalling(page);
  await emit(page, 'setup-stage', 'installing');
  await page.clock.runFor(1500);
  await settle(page, 'install', { value: null });
  await page.clock.runFor(2000);
  const frames = await page.evaluate(() => window.__frames);
  const seen = (pred) => frames.some((f) => pred(f.p));
  assert.ok(seen((p) => p === 0) && seen((p) => p === 100), 'starts at 0 and ends at 100');
  assert.ok(seen((p) => p > 25 && p < 30) && seen((p) => p >= 30 && p < 35), 'frames on both sides of 30');
  assert.ok(seen((p) => p > 57 && p < 62) && seen((p) => p >= 62 && p < 67), 'frames on both sides of 62');
  for (const f of frames) {
    const rounded = Math.floor(f.p + 0.5);
    assert.equal(f.pct, `${rounded}%`, `text at ${f.p}`);
    assert.equal(f.now, String(rounded), `value at ${f.p}`);
    const firstPending = f.tasks.find(([at]) => f.p < Number(at));
    for (const [at, cls] of f.tasks) {
      const want = f.p >= Number(at) ? 'done' : (f.p > 0 && firstPending[0] === at ? 'active' : '');
      assert.equal(cls, want, `task ${at} at ${f.p}`);
    }
  }
});

test('declined prompt: permission texts, sweep kept on retry with 0% until "permission"', async () => {
  const { page } = await env.open({ answers: { install: { defer: true } } });
  await reachInstalling(page);
  await emit(page, 'setup-stage', 'permission');
  await settle(page, 'install', { error: 'cancelled' });
  await page.clock.runFor(200);
  assert.equal(await visibleStep(page), 'step-error');
  assert.equal(await text(page, '#error-title'), 'Setup needs your permission');
  assert.equal(await text(page, '#error-text'),
    'Windows asks before anything is installed for everyone on this PC. Nothing has been changed. Click Try again and choose Yes.');
  assert.equal(await page.isDisabled('#close'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'retry');

  await page.click('#retry');
  await page.clock.runFor(200);
  assert.equal(await visibleStep(page), 'step-installing');
  assert.equal(await text(page, '#install-status'), 'Getting ready\u2026');
  // The sweep carries no value for assistive technology, whatever the percentage beside it reads.
  assert.deepEqual(await bar(page), { width: '0%', pct: '0%', now: null, waiting: true, tasks: ['', '', ''] });
  await emit(page, 'setup-stage', 'permission');
  assert.equal((await bar(page)).pct, '');
  assert.equal((await calls(page, 'install')).length, 2);
});

test('late failure: the backend sentence, then a retry from a clean bar with the hint out of the layout', async () => {
  const { page } = await env.open({ answers: { install: { defer: true } } });
  await reachInstalling(page);
  await emit(page, 'setup-stage', 'permission');
  await emit(page, 'setup-stage', 'installing');
  await page.clock.runFor(1000);
  await settle(page, 'install', { error: 'The installer ended with exit code 2.' });
  await page.clock.runFor(200);
  assert.equal(await text(page, '#error-title'), "Setup couldn't finish");
  assert.equal(await text(page, '#error-text'), 'The installer ended with exit code 2.');

  await page.click('#retry');
  await page.clock.runFor(1000);
  assert.equal(await text(page, '#install-status'), 'Getting ready\u2026');
  assert.deepEqual(await bar(page), { width: '0%', pct: '0%', now: '0', waiting: false, tasks: ['', '', ''] },
    'the old glide was stopped');
  assert.equal(await page.isVisible('#permission-hint'), false);
  await emit(page, 'setup-stage', 'permission');
  assert.equal(await classes(page, '#permission-hint'), 'permission');
  assert.equal(await page.isVisible('#permission-hint'), true);
});

test('Try again while the product runs goes back to Welcome with the notice', async () => {
  const { page } = await env.open({ answers: { install: { error: 'The installer could not be started.' } } });
  await reachInstalling(page);
  await page.clock.runFor(200);
  assert.equal(await visibleStep(page), 'step-error');
  await setAnswer(page, 'app_running', { value: true });
  await page.click('#retry');
  await page.clock.runFor(200);
  assert.equal(await visibleStep(page), 'step-welcome');
  assert.equal(await page.isVisible('#running-notice'), true);
  assert.equal((await calls(page, 'install')).length, 1);
});

test('a failing running check lets the attempt go on', async () => {
  const { page } = await env.open({ answers: { app_running: { error: 'tasklist failed' }, install: { defer: true } } });
  await reachInstalling(page);
  assert.equal(await visibleStep(page), 'step-installing');
  assert.equal((await calls(page, 'install')).length, 1);
});

test('a second press before Installing starts no second attempt', async (t) => {
  const presses = {
    'Install twice': async (page) => { await page.click('#install'); await page.click('#install'); },
    'Install then Enter': async (page) => { await page.click('#install'); await page.focus('#desktop'); await page.keyboard.press('Enter'); },
  };
  for (const [name, press] of Object.entries(presses)) {
    await t.test(name, async () => {
      const { page } = await env.open({ answers: { app_running: { defer: true }, install: { defer: true } } });
      await press(page);
      assert.equal((await calls(page, 'app_running')).length, 1);
      await settle(page, 'app_running', { value: false });
      await page.click('#install'); // still on screen during the 180 ms change
      await page.clock.runFor(200);
      assert.equal(await visibleStep(page), 'step-installing');
      assert.equal((await calls(page, 'app_running')).length, 1);
      assert.equal((await calls(page, 'install')).length, 1);
    });
  }
  await t.test('a press works again after the running check stopped the attempt', async () => {
    const { page } = await env.open({ answers: { app_running: { value: true }, install: { defer: true } } });
    await page.click('#install');
    await page.clock.runFor(100);
    await setAnswer(page, 'app_running', { value: false });
    await page.click('#install');
    await page.clock.runFor(200);
    assert.equal(await visibleStep(page), 'step-installing');
    assert.equal((await calls(page, 'install')).length, 1);
  });
});

test('screen changes pause 180 ms, and not at all under reduced motion', async (t) => {
  for (const [reducedMotion, at0, at179] of [['no-preference', 'step-welcome', 'step-welcome'], ['reduce', 'step-installing', 'step-installing']]) {
    await t.test(reducedMotion, async () => {
      const { page } = await env.open({ reducedMotion, answers: { install: { defer: true } } });
      await page.click('#install');
      assert.equal(await visibleStep(page), at0);
      assert.equal(await classes(page, '#step-welcome'), at0 === 'step-welcome' ? 'leaving step' : 'step');
      await page.clock.runFor(179);
      assert.equal(await visibleStep(page), at179);
      await page.clock.runFor(1);
      assert.equal(await visibleStep(page), 'step-installing');
    });
  }
});

test('a page that loads while an install runs shows it, then its outcome, and starts no second one', async (t) => {
  const cases = [
    { name: 'waiting for permission, then success', running: { stage: 'permission', ended: false },
      status: 'Waiting for your permission\u2026', pct: /^$/, outcome: { value: null }, screen: 'step-done', after: 2200 + 650 + 200 },
    { name: 'installing, then a failure', running: { stage: 'installing', ended: false },
      status: 'Installing Quillmark. This only takes a moment.', pct: /^([4-9]|[1-8]\d)%$/,
      outcome: { error: 'The installer ended with exit code 2.' }, screen: 'step-error', title: "Setup couldn't finish", after: 200 },
    { name: 'before its first stage', running: { stage: null, ended: false },
      status: 'Getting ready\u2026', pct: /^0%$/, outcome: { value: null }, screen: 'step-done', after: 2200 + 650 + 200 },
    { name: 'ended with success before the page loaded', running: { stage: 'installing', ended: true },
      outcome: { value: null }, screen: 'step-done', after: 200 },
    { name: 'ended declined before the page loaded', running: { stage: 'permission', ended: true },
      outcome: { error: 'cancelled' }, screen: 'step-error', title: 'Setup needs your permission', after: 200 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page } = await env.open({ answers: {
        running_install: { defer: true }, install_outcome: { defer: true }, install: { defer: true } } });
      // Install pressed before the shell has said an install runs waits for that answer.
      await page.click('#install');
      await settle(page, 'running_install', { value: c.running });
      await page.clock.runFor(200);
      if (!c.running.ended) {
        assert.equal(await visibleStep(page), 'step-installing');
        assert.equal(await text(page, '#install-status'), c.status);
        assert.match((await bar(page)).pct, c.pct);
        await emit(page, 'setup-stage', c.running.stage ?? 'permission');
        assert.equal(await text(page, '#install-status'), c.status === 'Getting ready\u2026' ? 'Waiting for your permission\u2026' : c.status,
          'the stage shown is not shown again');
        assert.equal(await page.isDisabled('#close'), true);
        await page.click('#close', { force: true });
        await page.keyboard.press('Escape');
        await page.keyboard.press('Enter');
        assert.deepEqual(await calls(page, 'window.close'), [], 'no close while the install runs');
      }
      await settle(page, 'install_outcome', c.outcome);
      await page.clock.runFor(c.after);
      assert.equal(await visibleStep(page), c.screen);
      if (c.title) assert.equal(await text(page, '#error-title'), c.title);
      if (c.screen === 'step-error' && !c.title.startsWith('Setup needs')) assert.equal(await text(page, '#error-text'), c.outcome.error);
      assert.equal(await page.isDisabled('#close'), false);
      assert.deepEqual(await calls(page, 'install'), [], 'no second install');
      assert.deepEqual(await calls(page, 'app_running'), [], 'no install attempt');
    });
  }
});

test('Install goes ahead when the shell cannot say whether an install runs', async (t) => {
  // How the shell answers runningInstall; `wait` is how long Install may be held (the page's short limit).
  const cases = [
    { name: 'no answer ever comes', answer: null, wait: 1000 },
    { name: 'the answer is a rejection', answer: { error: 'the shell has no call named running_install' }, wait: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page } = await env.open({ answers: { running_install: { defer: true }, install: { defer: true } } });
      await page.click('#install');
      if (c.answer) await settle(page, 'running_install', c.answer);
      await page.clock.runFor(c.wait);
      assert.equal((await calls(page, 'app_running')).length, 1, 'the attempt has started');
      await page.clock.runFor(200);
      assert.equal(await visibleStep(page), 'step-installing');
      assert.equal((await calls(page, 'install')).length, 1);
    });
  }
  await t.test('Install is held no longer than the limit', async () => {
    const { page } = await env.open({ answers: { running_install: { defer: true } } });
    await page.click('#install');
    await page.clock.runFor(999);
    assert.deepEqual(await calls(page, 'app_running'), [], 'held while the page may still hear');
  });
});

test('an answer that comes after the limit is used only while the page has started no install of its own', async (t) => {
  const running = { stage: 'permission', ended: false };
  await t.test('before any press: the page shows the running install', async () => {
    const { page } = await env.open({ answers: { running_install: { defer: true }, install_outcome: { defer: true } } });
    await page.clock.runFor(5000);
    await settle(page, 'running_install', { value: running });
    await page.clock.runFor(200);
    assert.equal(await visibleStep(page), 'step-installing');
    assert.equal(await text(page, '#install-status'), 'Waiting for your permission\u2026');
    assert.equal(await page.isDisabled('#close'), true);
    await page.evaluate(() => document.getElementById('install').click());
    await page.clock.runFor(200);
    assert.deepEqual(await calls(page, 'install'), [], 'no second install');
  });
  await t.test('after the page started its own: that one is followed', async () => {
    const { page } = await env.open({ answers: {
      running_install: { defer: true }, install_outcome: { defer: true }, install: { defer: true } } });
    await page.click('#install');
    await page.clock.runFor(1200);
    await emit(page, 'setup-stage', 'permission');
    await emit(page, 'setup-stage', 'installing');
    await settle(page, 'running_install', { value: { stage: 'installing', ended: false } });
    await settle(page, 'install', { value: null });
    await page.clock.runFor(2200 + 650 + 200);
    assert.equal(await visibleStep(page), 'step-done');
    assert.equal((await calls(page, 'install')).length, 1);
  });
  await t.test('after the page started its own: an ended install reported late changes nothing', async () => {
    const { page } = await env.open({ answers: {
      running_install: { defer: true }, install_outcome: { error: 'The installer ended with code 5.' }, install: { defer: true } } });
    await page.click('#install');
    await page.clock.runFor(1200);
    await emit(page, 'setup-stage', 'permission');
    await settle(page, 'running_install', { value: { stage: 'installing', ended: true } });
    await page.clock.runFor(400);
    assert.equal(await visibleStep(page), 'step-installing', 'the page keeps showing its own install');
    assert.equal(await text(page, '#install-status'), 'Waiting for your permission\u2026');
    assert.equal(await page.isDisabled('#close'), true, 'no close while its own install runs');
    await page.keyboard.press('Escape');
    assert.deepEqual(await calls(page, 'window.close'), [], 'Escape does nothing while it runs');
    await settle(page, 'install', { value: null });
    await page.clock.runFor(2200 + 650 + 200);
    assert.equal(await visibleStep(page), 'step-done');
  });
});

test('a page brought back keeps Close and Escape off until it knows whether an install runs', async (t) => {
  // `answer`: how the shell answers runningInstall, after the presses (null: never); `closes`: how many times
  // the two presses close the window, once it is known and `after` ms have passed.
  const cases = [
    { name: 'an install runs', answer: { value: { stage: 'permission', ended: false } }, closes: 0, after: 0 },
    { name: 'none runs', answer: { value: null }, closes: 2, after: 0 },
    { name: 'the shell fails to say', answer: { error: 'no' }, closes: 2, after: 0 },
    { name: 'no answer comes', answer: null, closes: 2, after: 1000 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page } = await env.open({ answers: { running_install: { defer: true }, install_outcome: { defer: true } } });
      await page.click('#close');
      await page.keyboard.press('Escape');
      assert.equal(await page.isDisabled('#close'), false, 'the button looks as always meanwhile');
      await page.clock.runFor(c.after ? c.after - 1 : 0);
      assert.deepEqual(await calls(page, 'window.close'), [], 'no close before the page knows');
      if (c.answer) await settle(page, 'running_install', c.answer);
      await page.clock.runFor(c.after ? 1 : 0);
      assert.equal((await calls(page, 'window.close')).length, c.closes);
      if (c.closes === 0) {
        await page.clock.runFor(200);
        assert.equal(await visibleStep(page), 'step-installing');
        assert.equal(await page.isDisabled('#close'), true);
      }
    });
  }
  await t.test('an answer that comes at once leaves Close and Escape as they are', async () => {
    const { page } = await env.open();
    assert.equal(await page.isDisabled('#close'), false);
    await page.click('#close');
    assert.equal((await calls(page, 'window.close')).length, 1, 'closed with no time passing');
    await page.keyboard.press('Escape');
    assert.equal((await calls(page, 'window.close')).length, 2);
  });
});
