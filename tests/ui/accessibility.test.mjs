// What a screen reader gets through the whole flow, read from Chromium's accessibility tree: each status a
// sighted user sees is spoken once, through the newly focused element (its name and description) or through
// a live region that was already in the tree before its text changed; focus is always on the screen shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, emit, settle, setAnswer } from './harness.mjs';

const env = useBrowser();

const squash = (s) => (s || '').replace(/\s+/g, ' ').trim();

// The tree as a reader sees it: the focused element, the text of each live region by its DOM node, the
// headings present, and the progress bar's properties.
async function snapshot(page, cdp) {
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const prop = (n, name) => (n.properties || []).find((p) => p.name === name)?.value.value;
  const textOf = (n) => (n.role?.value === 'StaticText' ? (n.ignored ? '' : n.name.value)
    : (n.childIds || []).map((id) => byId.get(id)).filter(Boolean).map(textOf).join(''));
  const shown = nodes.filter((n) => !n.ignored);
  const focused = shown.find((n) => prop(n, 'focused') && n.role?.value !== 'RootWebArea');
  const regions = new Map(shown.filter((n) => prop(n, 'live') && prop(n, 'live') !== 'off')
    .map((n) => [n.backendDOMNodeId, squash(textOf(n))]));
  const bar = shown.find((n) => n.role?.value === 'progressbar');
  return {
    focus: focused
      ? { dom: focused.backendDOMNodeId, role: focused.role.value, name: squash(focused.name?.value), description: squash(focused.description?.value) }
      : { dom: null, role: 'page', name: '', description: '' },
    regions,
    headings: shown.filter((n) => n.role?.value === 'heading' && prop(n, 'level') === 2).map((n) => squash(n.name.value)),
    bar: bar && { now: bar.value?.value ?? null },
  };
}

// What a reader says between two snapshots: a newly focused element, a new description of the element that
// keeps focus, and each live region present in both whose text has changed to something.
function spoken(before, after) {
  const said = [];
  if (after.focus.dom !== before.focus.dom) said.push(`${after.focus.name} ${after.focus.description}`);
  else if (after.focus.description && after.focus.description !== before.focus.description) said.push(after.focus.description);
  for (const [dom, words] of after.regions) {
    if (before.regions.has(dom) && before.regions.get(dom) !== words && words) said.push(words);
  }
  return said;
}

const NOTICE = 'Quillmark is open. Close it, then click Install.';

test('a screen reader hears every status once, and focus follows each screen', async () => {
  const { page, context } = await env.open({ answers: { install: { defer: true }, app_running: { value: false } } });
  const cdp = await context.newCDPSession(page);
  let last = await snapshot(page, cdp);

  // Runs `action`, lets the screen change finish, and checks that each of `news` is spoken exactly once and
  // that focus is on an element of the screen shown, whose title is the only screen title in the tree.
  const step = async (name, action, { news, screen, focus }) => {
    await action();
    await page.clock.runFor(200);
    const now = await snapshot(page, cdp);
    const said = spoken(last, now);
    for (const words of news) {
      assert.equal(said.filter((s) => s.includes(words)).length, 1, `${name}: "${words}" spoken once, in ${JSON.stringify(said)}`);
    }
    const where = await page.evaluate(() => {
      const el = document.activeElement;
      const step = el.closest('.step');
      return { tag: el.tagName, step: step && !step.hidden ? step.id : null };
    });
    assert.equal(where.step, screen, `${name}: focus on an element of the screen shown, not ${where.tag}`);
    assert.deepEqual([now.focus.role, now.focus.name], focus, `${name}: the focused element`);
    const title = await page.evaluate((id) => document.querySelector(`#${id} h2`).textContent, screen);
    assert.deepEqual(now.headings, [title], `${name}: hidden screens are out of the tree`);
    last = now;
    return now;
  };
  const click = (sel) => () => page.click(sel);

  await setAnswer(page, 'app_running', { value: true });
  await step('Install while the product runs', click('#install'),
    { news: [NOTICE], screen: 'step-welcome', focus: ['button', 'Install'] });

  await setAnswer(page, 'app_running', { value: false });
  await step('Install', click('#install'),
    { news: ['Installing', 'Getting ready\u2026'], screen: 'step-installing', focus: ['heading', 'Installing'] });

  let now = await step('the permission prompt', () => emit(page, 'setup-stage', 'permission'),
    { news: ['Waiting for your permission\u2026'], screen: 'step-installing', focus: ['heading', 'Installing'] });
  assert.deepEqual(now.bar, { now: null }, 'the sweep has no value');
  assert.equal(await page.getAttribute('#progress', 'aria-valuenow'), null);

  await step('the prompt declined', () => settle(page, 'install', { error: 'cancelled' }), {
    news: ['Setup needs your permission', 'Windows asks before anything is installed for everyone on this PC.'],
    screen: 'step-error', focus: ['button', 'Try again'],
  });

  now = await step('Try again', click('#retry'),
    { news: ['Installing', 'Getting ready\u2026'], screen: 'step-installing', focus: ['heading', 'Installing'] });
  assert.equal(await page.getAttribute('#progress', 'aria-valuenow'), null, 'the sweep left from the last attempt has no value');

  now = await step('the install under way', () => emit(page, 'setup-stage', 'installing'),
    { news: ['Installing Quillmark. This only takes a moment.'], screen: 'step-installing', focus: ['heading', 'Installing'] });
  assert.equal(String(now.bar.now), await page.textContent('#progress-pct').then((t) => t.replace('%', '')),
    'the bar has its value again, the percentage shown');

  await step('a failure', () => settle(page, 'install', { error: 'The installer ended with code 2.' }),
    { news: ["Setup couldn't finish", 'The installer ended with code 2.'], screen: 'step-error', focus: ['button', 'Try again'] });

  await setAnswer(page, 'app_running', { value: true });
  await step('Try again while the product runs', click('#retry'),
    { news: [NOTICE], screen: 'step-welcome', focus: ['button', 'Install'] });

  await setAnswer(page, 'app_running', { value: false });
  await step('Install once more', click('#install'),
    { news: ['Getting ready\u2026'], screen: 'step-installing', focus: ['heading', 'Installing'] });
  await step('success', async () => {
    await settle(page, 'install', { value: null });
    await page.clock.runFor(2200 + 650);
  }, { news: ['Quillmark is ready', 'Plug in the card or drive'], screen: 'step-done', focus: ['button', 'Open Quillmark'] });

  await setAnswer(page, 'launch_app', { error: 'Quillmark could not be opened. Find it in the Start menu.' });
  await step('a launch that fails', click('#launch'), {
    news: ['Quillmark is installed', 'Quillmark could not be opened. Find it in the Start menu.'],
    screen: 'step-error', focus: ['button', 'Try again'],
  });
});

test('a status that changes while the screen is still coming in is spoken with the focus', async () => {
  const { page, context } = await env.open({ answers: { install: { defer: true } } });
  const cdp = await context.newCDPSession(page);
  const before = await snapshot(page, cdp);
  await page.click('#install');
  await page.clock.runFor(100); // inside the pause between the screens
  await emit(page, 'setup-stage', 'permission');
  await page.clock.runFor(100);
  const after = await snapshot(page, cdp);
  assert.deepEqual(spoken(before, after), ['Installing Waiting for your permission\u2026']);
});

test('each task the bar reaches is spoken once, in order, while focus stays on the title', async () => {
  const { page, context } = await env.open({ answers: { install: { defer: true } } });
  const cdp = await context.newCDPSession(page);
  await page.click('#install');
  await page.clock.runFor(200);
  await emit(page, 'setup-stage', 'permission');
  await page.clock.runFor(200);
  let last = await snapshot(page, cdp);
  const said = [];
  await emit(page, 'setup-stage', 'installing');
  for (let ms = 0; ms < 3600; ms += 50) {
    await page.clock.runFor(50);
    const now = await snapshot(page, cdp);
    said.push(...spoken(last, now));
    last = now;
  }
  const tasks = ['Copying Quillmark', 'Setting up the read-only card reader', 'Adding it to Start and your desktop'];
  assert.deepEqual(said.filter((s) => tasks.includes(s)), tasks, `the tasks, each once, in ${JSON.stringify(said)}`);
  assert.deepEqual([last.focus.role, last.focus.name], ['heading', 'Installing']);
  const reached = await page.$$eval('#tasks li', (items) => items.filter((li) => li.classList.contains('done')).length);
  assert.equal(reached, tasks.length, 'the bar at rest has passed every task');
});
