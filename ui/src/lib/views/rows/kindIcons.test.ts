import { cleanup, render } from '@testing-library/svelte';
import { mount, unmount } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';

import type { FileKind } from '$lib/views/fileKinds';

import KindIcon from './KindIcon.svelte';
import { KIND_ICON_STROKE, KIND_ICONS, kindIcon } from './kindIcons';

afterEach(cleanup);

function drawnByComponent(kind: FileKind, size: number): string {
  const host = document.createElement('span');
  const drawn = mount(KIND_ICONS[kind], { target: host, props: { size, strokeWidth: KIND_ICON_STROKE } });
  const markup = host.querySelector('svg')!.outerHTML;
  void unmount(drawn);
  return markup;
}

describe('the icons of file kinds', () => {
  it('are the drawings of their components at every size, copied again and again', () => {
    for (const kind of Object.keys(KIND_ICONS) as FileKind[]) {
      for (const size of [16, 48]) {
        const expected = drawnByComponent(kind, size);
        expect(kindIcon(kind, size).outerHTML, `${kind} at ${size}`).toBe(expected);
        expect(kindIcon(kind, size).outerHTML, `${kind} at ${size}, copied again`).toBe(expected);
      }
    }
  });

  it('follow the file a reused icon shows', async () => {
    const { container, rerender } = render(KindIcon, { type: 'TXT', size: 20 });
    const box = () => container.querySelector<HTMLElement>('.kind-icon')!;
    expect(box().querySelectorAll('svg')).toHaveLength(1);

    await rerender({ type: 'ZIP', size: 20 });
    expect(box().dataset.kind).toBe('archive');
    expect(box().innerHTML).toBe(drawnByComponent('archive', 20));
    await rerender({ type: 'ZIP', size: 28 });
    expect(box().innerHTML).toBe(drawnByComponent('archive', 28));
  });
});
