const UNITS = ['B', 'KB', 'MB', 'GB'];

// Byte count as the launcher shows it: binary steps up to gigabytes, one
// decimal above bytes, halves rounded up.
export function formatSize(bytes) {
  if (!(bytes > 0)) return '0 B';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  if (unit === 0) return `${Math.round(value)} B`;
  return `${(Math.round(value * 10) / 10).toFixed(1)} ${UNITS[unit]}`;
}
