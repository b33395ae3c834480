// Every test file runs against the fake bridge, installed before any module
// of the interface loads (some register listeners when they load).
import '@testing-library/svelte/vitest';
import { afterEach } from 'vitest';

import { bridge } from './fakeBridge';

window.__quillmoor = bridge;

afterEach(() => {
  bridge.reset();
  localStorage.clear();
  const root = document.documentElement;
  root.removeAttribute('data-theme');
  root.removeAttribute('data-density');
  root.removeAttribute('style');
});

// Browsers mark a cancelled animation's `finished` rejection as handled;
// happy-dom does not, and Svelte cancels the animations of transitions it ends.
const animate = Element.prototype.animate;
Element.prototype.animate = function (...args: Parameters<typeof animate>) {
  const animation = animate.apply(this, args);
  animation.finished.catch(() => {});
  return animation;
};
