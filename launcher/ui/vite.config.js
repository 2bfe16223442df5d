import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// The native launcher embeds dist/ under fixed paths, so every output file has
// a fixed name instead of a content hash.
const FIXED_ASSET_NAMES = {
  'index.css': 'assets/index-D-1PsVxz.css',
  'style.css': 'assets/index-D-1PsVxz.css',
  'launcher_logo.png': 'assets/launcher_logo-BQNnxarm.png',
  'launcher_bg.jpg': 'assets/launcher_bg-FAMjxt-V.jpg',
};

function fixedAssetName(asset) {
  const names = asset.names?.length ? asset.names : [asset.name];
  for (const name of names) {
    const base = name?.split('/').pop();
    if (base && FIXED_ASSET_NAMES[base]) return FIXED_ASSET_NAMES[base];
  }
  // Anything else is refused by exactOutput below.
  return 'assets/[name][extname]';
}

// Address of the project's release page, shown on the General tab. The native
// side opens the same one: its build hands its ZQR_LAUNCHER_RELEASES_URL
// setting over in the environment, and both carry the same default.
const releasesUrl = process.env.ZQR_LAUNCHER_RELEASES_URL || 'https://github.com/zqrvexo/zqrvexo/releases';

// The version the launcher shows is the game's: the project version of the top-level
// CMakeLists.txt, which the game program's --version prints as well.
function projectVersion() {
  const lists = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'CMakeLists.txt');
  const found = /^project\(\s*zqr_vexo\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)\b/m.exec(readFileSync(lists, 'utf8'));
  if (!found) throw new Error(`no project version in ${lists}`);
  return found[1];
}

const EXPECTED_OUTPUT = [
  ...new Set(['index.html', 'assets/index-FKMaPths.js', ...Object.values(FIXED_ASSET_NAMES)]),
].sort();

// Fails the build when dist/ holds anything but the five embedded files.
function exactOutput() {
  let outDir;
  return {
    name: 'zqr-exact-output',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const written = listFiles(outDir).sort();
      if (JSON.stringify(written) !== JSON.stringify(EXPECTED_OUTPUT)) {
        throw new Error(`build output ${written.join(', ')} differs from ${EXPECTED_OUTPUT.join(', ')}`);
      }
    },
  };
}

function listFiles(dir, prefix = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory()
      ? listFiles(join(dir, entry.name), `${prefix}${entry.name}/`)
      : [`${prefix}${entry.name}`],
  );
}

export default defineConfig({
  plugins: [react(), exactOutput()],
  publicDir: false,
  define: {
    __RELEASES_URL__: JSON.stringify(releasesUrl),
    __GAME_VERSION__: JSON.stringify(projectVersion()),
  },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-FKMaPths.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: fixedAssetName,
      },
    },
  },
  test: {
    include: ['src/**/*.test.{js,jsx}'],
    environment: 'node',
  },
});
