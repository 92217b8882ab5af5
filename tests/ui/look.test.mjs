// At 780 × 520 each screen at rest is pixel for pixel the reference image in tests/ui/reference/. After a change of
// the look on purpose, QUILLMARK_NEW_REFERENCES=1 writes the new images there (review them before committing).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { useBrowser } from './harness.mjs';
import { SCREENS, still } from './screens.mjs';
import { pixelDiff } from './pixel_diff.mjs';

const env = useBrowser();
const REFERENCE = fileURLToPath(new URL('reference/', import.meta.url));
const OUT = fileURLToPath(new URL('../../build/ui-screenshots/', import.meta.url));

test('every screen at 780 × 520 is unchanged to the pixel', async (t) => {
  await fs.mkdir(OUT, { recursive: true });
  for (const [name, reach] of Object.entries(SCREENS)) {
    await t.test(name, async () => {
      const reference = process.env.QUILLMARK_NEW_REFERENCES === '1' ? null : await fs.readFile(`${REFERENCE}${name}.png`);
      // A screen that differs is reached once more from a fresh page, and must then match: a screen caught in
      // a passing state differs once, a change of the look differs both times. (Rounding at anti-aliased
      // corners is left to pixelDiff's tolerance.)
      let diff;
      for (let attempt = 0; attempt < 2; attempt++) {
        const { page } = await reach(env);
        const png = await still(page);
        if (!reference) {
          await fs.writeFile(`${REFERENCE}${name}.png`, png);
          return;
        }
        diff = await pixelDiff(page, png, reference);
        if (!diff.pixels) break;
        await fs.writeFile(`${OUT}${name}-now${attempt ? '' : '-first'}.png`, png);
        if (!attempt) t.diagnostic(`${name}: ${diff.pixels} differing pixels at first, reached again`);
      }
      assert.deepEqual(diff, { pixels: 0, box: null }, `${name}: differing pixels (now in build/ui-screenshots/${name}-now.png)`);
    });
  }
});
