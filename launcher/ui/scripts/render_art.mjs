// Renders the launcher's logo and background picture from the SVG drawings in
// scripts/art/ with the machine's headless Chromium, into src/assets/. The
// rendered files are committed, so a normal build needs no browser; run this
// (npm run art) after changing a drawing.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBrowser } from './chromium.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

const PICTURES = [
  { svg: 'logo.svg', out: 'launcher_logo.png', width: 916, height: 706, type: 'png' },
  { svg: 'background.svg', out: 'launcher_bg.jpg', width: 3840, height: 2160, type: 'jpeg', quality: 70 },
];

const browser = await startBrowser();
try {
  for (const pic of PICTURES) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: pic.width, height: pic.height });
    const svg = readFileSync(join(root, 'scripts/art', pic.svg), 'utf8');
    await page.setContent(
      `<!doctype html><html><body style="margin:0;background:transparent;overflow:hidden">${svg}</body></html>`,
    );
    const shot = await page.screenshot({
      type: pic.type,
      quality: pic.quality,
      omitBackground: pic.type === 'png',
      clip: { x: 0, y: 0, width: pic.width, height: pic.height },
    });
    writeFileSync(join(root, 'src/assets', pic.out), shot);
    console.log(`${pic.out}: ${pic.width}x${pic.height}, ${shot.length} bytes`);
    await page.close();
  }
} finally {
  await browser.close();
}
