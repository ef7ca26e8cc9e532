import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { preloadFirstScreen } from './tools/preloadFirstScreen';

export default defineConfig({
  // Every start passes the Java setup gate, then opens on Home.
  plugins: [
    react(),
    tailwindcss(),
    preloadFirstScreen(['/src/screens/java-setup/JavaSetupOverlay.tsx', '/src/screens/home/HomeScreen.tsx']),
  ],
  build: {
    // The launcher's web view is Chromium 102.
    target: 'chrome102',
    cssTarget: 'chrome102',
    // The style sheet's theme is written in oklch() with color-mix() shades,
    // which Chromium 102 cannot read; Lightning CSS adds the hex fallbacks
    // (custom properties included) that the web view uses.
    cssMinify: 'lightningcss',
    // The launcher embeds whatever lands here; the build passes its own outDir.
    outDir: 'dist',
    modulePreload: { polyfill: false },
  },
  server: {
    port: 3001,
    strictPort: true,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'tools/**/*.test.ts'],
    // A file's first test also pays for importing the screen and its language
    // tables; on a busy two-core machine that alone passed the 5 s default.
    testTimeout: 30_000,
  },
});
