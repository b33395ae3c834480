import { describe, expect, it } from 'vitest';

import { updatePercent, updateStatusText } from '$lib/about/updateProgress';
import type { UpdateInstallProgress } from '$lib/bridge';

import { bridge } from '../../test/fakeBridge';

import { RESTART_FAILED, updates } from './updates.svelte';

const progress = (p: Partial<UpdateInstallProgress>): UpdateInstallProgress => ({
  progress: 0,
  contentLength: null,
  downloaded: 0,
  phase: 'downloading',
  ...p,
});

describe('the update store', () => {
  it('offers a newer version, and settles back to the check when About closes', async () => {
    bridge.answer('check_for_updates', {
      currentVersion: '1.8.2',
      minorUpdate: { version: '2.0.0', notes: '', pubDate: '' },
    });
    await updates.check();
    expect(updates.state).toBe('available');
    updates.settle();
    expect(updates.state).toBe('idle');

    bridge.answer('check_for_updates', { currentVersion: '1.8.2', minorUpdate: null });
    await updates.check();
    expect(updates.state).toBe('up_to_date');
    bridge.fail('check_for_updates', 'Failed to build updater: no key');
    await updates.check();
    expect(updates.state).toBe('idle');
  });

  it('follows the install by its progress events and shows the failure text', async () => {
    const seen: string[] = [];
    bridge.answer('install_update', () => {
      bridge.emit('update-install-progress', progress({ progress: 40, contentLength: 100, downloaded: 40 }));
      seen.push(updates.state);
      bridge.emit('update-install-progress', progress({ progress: 100, phase: 'installing' }));
      seen.push(updates.state);
      bridge.emit('update-install-progress', progress({ phase: 'error' }));
      return Promise.reject('Update install failed: the package signature is invalid');
    });
    const answer = await updates.install();
    expect(seen).toEqual(['downloading', 'installing']);
    expect(answer).toBe('Update install failed: the package signature is invalid');
    expect(updates.state).toBe('error');
    expect(updates.error).toBe(answer);
    expect(bridge.listenerCount('update-install-progress')).toBe(0);
  });

  it('says so when the install returned without restarting', async () => {
    bridge.answer('install_update', null);
    expect(await updates.install()).toBe(RESTART_FAILED);
    updates.dismiss();
    expect(updates.state).toBe('dismissed');
  });
});

describe('the update overlay', () => {
  it('shows the share of the announced size, else the reported progress', () => {
    expect(updatePercent(progress({ contentLength: 200, downloaded: 50, progress: 3 }))).toBe(25);
    expect(updatePercent(progress({ contentLength: 0, progress: 0 }))).toBe(0);
    expect(updatePercent(progress({ contentLength: null, progress: 100, phase: 'complete' }))).toBe(100);
    expect(updatePercent(progress({ contentLength: 10, downloaded: 12 }))).toBe(100);
    expect(updatePercent(null)).toBe(0);
  });

  it('names the step', () => {
    expect(updateStatusText('downloading', progress({}))).toBe('Downloading update...');
    expect(updateStatusText('downloading', progress({ phase: 'complete' }))).toBe('Restarting...');
    expect(updateStatusText('installing', null)).toBe('Installing update...');
  });
});
