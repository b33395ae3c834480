// A single-page interface served from the executable: no server, no prerendered data.
export const prerender = true;
export const ssr = false;
