import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // One page served from the executable; the native side answers unknown
    // paths with index.html.
    adapter: adapter({ pages: 'build', assets: 'build', strict: true }),
    // The entry page's inline start script is allowed by its hash; the native
    // side adds the rest of the policy as a header.
    csp: { mode: 'hash', directives: { 'script-src': ['self'] } },
  },
};

export default config;
