import { describe, expect, it } from 'vitest';
import { formatSize } from './format.js';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1280, '1.3 KB'], // an exact half rounds up
    [1075, '1.0 KB'], // 1.0498... stays below the half
    [1024 * 1024 - 1, '1024.0 KB'], // rounding never moves to the next unit
    [5.5 * 1024 * 1024, '5.5 MB'],
    [3 * 1024 ** 3, '3.0 GB'],
    [2 * 1024 ** 4, '2048.0 GB'], // no unit past gigabytes
  ])('%d bytes -> %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});
