// axe-core in the page, for the tests that check a screen's accessibility as it stands.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Serious and critical findings fail the test.
export async function accessible(page, name) {
  // Evaluated through the browser's developer protocol, which the app's own script policy (trusted
  // types, scripts from its origin only) rightly refuses to a script tag.
  if (!(await page.evaluate(() => 'axe' in globalThis))) await page.evaluate(axeSource);
  // The screen as it rests: a bubble still fading in (a message that just locked in) has not yet
  // reached the colours it is drawn with, and would fail the contrast check for that moment only.
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity)
    .map((a) => a.finished.catch(() => {}))));
  const found = await page.evaluate(async () => {
    const result = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
  });
  assert.deepEqual(found, [], `${name} has accessibility faults`);
}
