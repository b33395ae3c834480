import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { bridge } from '../../test/fakeBridge';
import AboutDialog from './AboutDialog.svelte';
import { updates } from './updates.svelte';

afterEach(() => {
  cleanup();
  updates.settle();
});

describe('the About dialog', () => {
  it.each([
    ['a build that asked its update service', { updateService: true }, "You're up to date!"],
    ['a build with no update service', { updateService: false }, 'This build does not check for updates.'],
  ])('after a check that found nothing, %s says so', async (_what, answer, text) => {
    bridge
      .answer('plugin:app|version', '1.8.2')
      .answer('check_for_updates', { currentVersion: '1.8.2', minorUpdate: null, ...answer });
    render(AboutDialog, { open: true });
    await userEvent.click(screen.getByRole('button', { name: 'Check for Updates' }));
    await vi.waitFor(() => expect(screen.getByTestId('about-update').textContent?.trim()).toBe(text));
  });
});
