import { describe, expect, it } from 'vitest';

import { menuEntries } from '$lib/menus/menuEntries';

import { bundleWords } from './bundleWords';

describe('bundle words', () => {
  it('name a bundle as the desktop does, and only the Finder’s menu says Package', () => {
    expect(bundleWords(true).showContents).toBe('Show Package Contents');
    for (const words of Object.values(bundleWords(false))) expect(words).not.toMatch(/package/i);
    const labels = (isBundleContent: boolean) =>
      menuEntries({ itemType: 'bundle', isBundleContent, actions: { onShowPackageContents: () => {} } }).map((e) =>
        'label' in e ? e.label : e.kind,
      );
    expect(labels(false)).toEqual(['Show Bundle Contents']);
    expect(labels(true)).toEqual(["Inside an app bundle — can't be changed", 'Show Bundle Contents']);
  });
});
