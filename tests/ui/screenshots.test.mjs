// Renders each screen at 780 × 520 into build/ui-screenshots/ for review.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { useBrowser } from './harness.mjs';
import { SCREENS, still } from './screens.mjs';

const env = useBrowser();
const OUT = fileURLToPath(new URL('../../build/ui-screenshots/', import.meta.url));

test('screenshots of every screen', async (t) => {
  await fs.mkdir(OUT, { recursive: true });
  for (const [name, reach] of Object.entries(SCREENS)) {
    await t.test(name, async () => {
      const { page } = await reach(env);
      const png = await still(page);
      await fs.writeFile(`${OUT}${name}.png`, png);
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [780, 520]);
    });
  }
});
