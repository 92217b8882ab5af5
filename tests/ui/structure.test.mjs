// The page as served: texts, ids, accessibility, drag regions, icons, content policy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, text } from './harness.mjs';

const env = useBrowser();

// One page serves the read-only checks; setup_info fails so that the page keeps
// the texts it was written with.
let shared;
const sharedPage = () => (shared ||= env.openShared({ answers: { setup_info: { error: 'unavailable' } } }));

const TEXTS = [
  ['.brand h1', 'Quillmark'],
  ['#version', 'for Windows'],
  ['.brand-foot', 'Read-only. It never writes to the card it scans.'],
  ['.titlebar-label', 'Setup'],
  ['#welcome-title', 'Install Quillmark'],
  ['#welcome-lede', 'Get back the photos, videos and files you thought were gone, from SD cards, USB drives and hard drives.'],
  ['.features li:nth-child(1)', 'Scans your card or drive to find everything that can be recovered.'],
  ['.features li:nth-child(2)', 'Built to bring files back, even after they were deleted or the card was formatted.'],
  ['.features li:nth-child(3)', 'See every file first. You only pay if you choose to recover.'],
  ['.features li:nth-child(4)', 'Your files stay safe. It only reads the card and never uploads anything.'],
  ['#running-notice', 'Quillmark is open. Close it, then click Install.'],
  ['#running-action', 'Install'],
  ['.toggle', 'Add a desktop shortcut'],
  ['#install-dir', 'C:\\Program Files\\Quillmark'],
  ['.legal', 'By installing, you agree to the software licence.'],
  ['#licence-link', 'software licence'],
  ['#install-label', 'Install'],
  ['#installing-title', 'Installing'],
  ['#install-status', 'Getting ready\u2026'],
  ['#permission-hint', 'Windows will ask for permission. Click Yes so Quillmark can be installed for everyone on this PC.'],
  ['#progress-pct', '0%'],
  ['#tasks li[data-at="30"]', 'Copying Quillmark'],
  ['#tasks li[data-at="62"]', 'Setting up the read-only card reader'],
  ['#tasks li[data-at="88"] #shortcut-task', 'Adding it to Start and your desktop'],
  ['#done-title', 'Quillmark is ready'],
  ['#step-done .lede', 'Plug in the card or drive you want to recover from, then open the app.'],
  ['#step-done .tip', "Just lost files? Don't take new photos or copy anything onto the card until you've scanned it. The less it's used, the more comes back."],
  ['#finish-close', 'Close'],
  ['#launch', 'Open Quillmark'],
  ['#error-title', "Setup couldn't finish"],
  ['#error-text', 'Nothing was changed on this PC.'],
  ['#error-help', 'Get help'],
  ['#retry', 'Try again'],
];

// Bold parts, in page order, per container.
const BOLD = [
  ['.features', ['Scans your card or drive', 'Built to bring files back,', 'See every file first.', 'Your files stay safe.']],
  ['#running-notice', ['Install']],
  ['#permission-hint', ['Windows will ask for permission.', 'Yes']],
  ['#step-done .tip', ['Just lost files?']],
];

const IDS = ['version', 'minimize', 'close', 'step-welcome', 'welcome-title', 'welcome-lede', 'running-notice',
  'running-action', 'desktop', 'install-path', 'install-dir', 'licence-link', 'install', 'install-label',
  'step-installing', 'installing-title', 'install-status', 'permission-hint', 'progress', 'progress-fill',
  'progress-pct', 'tasks', 'shortcut-task', 'step-done', 'done-title', 'finish-close', 'launch', 'step-error',
  'error-title', 'error-text', 'error-help', 'retry'];

test('every text, bold part and id is present as written', async () => {
  const { page } = await sharedPage();
  for (const [sel, want] of TEXTS) assert.equal(await text(page, sel), want, sel);
  for (const [sel, want] of BOLD) {
    assert.deepEqual(await page.locator(`${sel} b`).allTextContents(), want, sel);
  }
  const missing = await page.evaluate((ids) => ids.filter((id) => !document.getElementById(id)), IDS);
  assert.deepEqual(missing, []);
  assert.equal(await page.title(), 'Quillmark Setup');
  assert.equal(await page.getAttribute('html', 'lang'), 'en-GB');
  assert.equal(await page.getAttribute('#install-path', 'title'), 'Installed for everyone on this PC');
  assert.equal(await page.getAttribute('#licence-link', 'href'), '#');
});

test('load state: Welcome only, notice hidden, box ticked, bar at zero', async () => {
  const { page } = await sharedPage();
  const state = await page.evaluate(() => ({
    hidden: [...document.querySelectorAll('[hidden]')].map((e) => e.id),
    steps: [...document.querySelectorAll('section.step')].map((e) => e.id),
    checked: document.getElementById('desktop').checked,
    hint: document.getElementById('permission-hint').className,
    bar: document.getElementById('progress').className,
    tasks: [...document.querySelectorAll('#tasks li')].map((li) => li.className),
  }));
  assert.deepEqual(state.hidden, ['running-notice', 'step-installing', 'step-done', 'step-error']);
  assert.deepEqual(state.steps, ['step-welcome', 'step-installing', 'step-done', 'step-error']);
  assert.equal(state.checked, true);
  assert.equal(state.hint, 'permission');
  assert.equal(state.bar, 'progress');
  assert.deepEqual(state.tasks, ['', '', '']);
});

test('roles and accessible names', async () => {
  const { page } = await sharedPage();
  for (const name of ['Minimise', 'Close', 'Install']) {
    assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
  }
  const bar = page.getByRole('progressbar', { name: 'Installation progress', includeHidden: true });
  assert.deepEqual(
    await bar.evaluate((e) => ['aria-valuemin', 'aria-valuemax', 'aria-valuenow'].map((a) => e.getAttribute(a))),
    ['0', '100', '0']);
  assert.equal(await page.getByRole('region', { name: 'Install Quillmark' }).getAttribute('id'), 'step-welcome');
  assert.equal(await page.getByRole('checkbox', { name: 'Add a desktop shortcut' }).isChecked(), true);
  assert.equal(await page.getAttribute('#install-status', 'aria-live'), 'polite');
  const labelled = await page.evaluate(() => [...document.querySelectorAll('section.step')]
    .map((s) => document.getElementById(s.getAttribute('aria-labelledby'))?.tagName));
  assert.deepEqual(labelled, ['H2', 'H2', 'H2', 'H2']);
  const decorative = await page.evaluate(() => ['.g1', '.g2', '.g3', '.hero', '.switch', '.done-mark', '.err-mark']
    .filter((s) => document.querySelector(s).getAttribute('aria-hidden') !== 'true'));
  assert.deepEqual(decorative, []);
  const img = await page.evaluate(() => {
    const i = document.querySelector('.hero-icon');
    return [i.getAttribute('src'), i.getAttribute('alt'), i.draggable, i.naturalWidth];
  });
  assert.deepEqual(img, ['app-icon.png', '', false, 512]);
});

test('drag regions are exactly the marked elements, present and empty', async () => {
  const { page } = await sharedPage();
  const marked = await page.evaluate(() => [...document.querySelectorAll('[data-shell-drag]')]
    .map((e) => `${e.tagName.toLowerCase()}.${e.classList[0]}=${JSON.stringify(e.getAttribute('data-shell-drag'))}`));
  assert.deepEqual(marked, ['aside.brand=""', 'div.brand-inner=""', 'p.brand-foot=""', 'header.titlebar=""', 'span.titlebar-label=""']);
});

test('icons use the drawn view boxes and shapes', async () => {
  const { page } = await sharedPage();
  const icons = await page.evaluate(() => [...document.querySelectorAll('svg')].map((svg) =>
    [svg.getAttribute('viewBox'), ...[...svg.children].map((c) => c.getAttribute('d') || `${c.tagName}`)].join(' | ')));
  assert.deepEqual(icons, [
    '0 0 16 16 | rect | M5.5 7V5a2.5 2.5 0 0 1 5 0v2',
    '0 0 10 10 | M0 5h10',
    '0 0 10 10 | M0 0l10 10M10 0L0 10',
    '0 0 16 16 | circle | m10.4 10.4 3.1 3.1',
    '0 0 16 16 | M13 8a5 5 0 1 1-1.5-3.6 | M13 2.8v2.6h-2.6',
    '0 0 16 16 | rect | circle | m2.5 12 3.6-3.4 2.4 2.2 2-1.8 3 3',
    '0 0 16 16 | M8 1.8 13 3.6v3.9c0 3.1-2.1 5.6-5 6.7-2.9-1.1-5-3.6-5-6.7V3.6z | m5.8 8 1.5 1.5 3-3',
    '0 0 16 16 | M8 2.2 14.5 13.5h-13z | M8 6.5v3 | M8 11.6v.1',
    '0 0 16 16 | M2 4.5A1.5 1.5 0 0 1 3.5 3h2.8l1.4 1.5h4.8A1.5 1.5 0 0 1 14 6v5.5a1.5 1.5 0 0 1-1.5 1.5h-9A1.5 1.5 0 0 1 2 11.5z',
    '0 0 16 16 | M3 8h10M9 4l4 4-4 4',
    '0 0 16 16 | M8 1.8 13 3.6v3.9c0 3.1-2.1 5.6-5 6.7-2.9-1.1-5-3.6-5-6.7V3.6z',
    '0 0 52 52 | circle | M15 27l7 7 15-16',
    '0 0 24 24 | M12 7.5v5.5 | M12 16.6v.1 | circle',
  ]);
});

test('script and policy: one external script last in body, no inline code, no violations, no globals', async () => {
  const { page, errors } = await sharedPage();
  const doc = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.textContent.trim()]),
    last: document.body.lastElementChild.outerHTML,
    styles: document.querySelectorAll('style').length,
    handlers: [...document.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
    added: Object.getOwnPropertyNames(window).filter((n) => !window.__fake.names.includes(n)),
    violations: window.__fake.violations.slice(),
  }));
  assert.deepEqual(doc.scripts, [['setup.js', '']]);
  assert.equal(doc.last, '<script src="setup.js"></script>');
  assert.equal(doc.styles, 0);
  assert.deepEqual(doc.handlers, []);
  assert.deepEqual(doc.added, []);
  assert.deepEqual(doc.violations, []);
  assert.deepEqual(errors, []);
  // The policy is really in force: an inline script is refused and reported.
  await page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__ran = true';
    document.body.append(s);
  });
  await page.clock.runFor(10);
  assert.deepEqual(await page.evaluate(() => [window.__ran, window.__fake.violations]), [undefined, ['script-src-elem']]);
});
