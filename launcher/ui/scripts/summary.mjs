// Adds up the results of the front-end test runs and prints the closing line.
// Usage: node scripts/summary.mjs DIR  (DIR holds unit.json, page.json from
// Vitest's JSON reporter, window.json from the window check, and a file
// "missing" listing runs that produced no results)
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
let passed = 0;
let failed = 0;
let skipped = 0;

function read(name) {
  const path = join(dir, name);
  if (!existsSync(path)) return null;
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch {
    return null;
  }
}

for (const name of ['unit.json', 'page.json']) {
  const run = read(name);
  if (!run) continue;
  passed += run.numPassedTests ?? 0;
  failed += run.numFailedTests ?? 0;
  skipped += (run.numPendingTests ?? 0) + (run.numTodoTests ?? 0);
  // A test file that failed to load counts as one failure.
  failed += (run.testResults ?? []).filter((file) => file.status === 'failed' && file.assertionResults?.length === 0).length;
}

const window = read('window.json');
if (window) {
  passed += window.passed;
  failed += window.failed;
  skipped += window.skipped;
}

const missing = existsSync(join(dir, 'missing'))
  ? readFileSync(join(dir, 'missing'), 'utf8').split('\n').filter(Boolean)
  : [];
for (const run of missing) console.log(`no results from ${run}`);
failed += missing.length;

console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(failed ? 1 : 0);
