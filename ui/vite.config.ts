import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  // Components under test mount as in the browser, not as server renders.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'happy-dom',
    setupFiles: ['src/test/setup.ts'],
    // The machine is shared by several builds at once: a whole page test can
    // take seconds under load without anything being wrong.
    testTimeout: 30000,
  },
});
