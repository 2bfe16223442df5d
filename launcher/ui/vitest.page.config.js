import { defineConfig } from 'vitest/config';

// Page tests: the built front end in the machine's Chromium.
export default defineConfig({
  test: {
    include: ['tests/page/**/*.test.js'],
    environment: 'node',
    testTimeout: 30000,
    hookTimeout: 60000,
    maxWorkers: 4,
    // The machine may be busy building; give the page time to catch up.
    expect: { poll: { timeout: 10000 } },
  },
});
