// Source records as the native side lists them, for tests.

import type { CloudSource, LocalSource, NetworkSource, SyncStatus } from '$lib/bridge';

export function localSource(id: number, name: string, fields: Partial<LocalSource> = {}): LocalSource {
  return {
    id,
    name,
    type: 'local',
    path: `/data/${name}`,
    fileCount: 0,
    lastSyncedAt: null,
    createdAt: 0,
    ignorePatterns: [],
    syncStatus: 'idle',
    lastIndexDurationMs: null,
    ...fields,
  };
}

export function cloudSource(
  id: number,
  name: string,
  syncStatus: SyncStatus = 'idle',
  fields: Partial<CloudSource> = {},
): CloudSource {
  return {
    id,
    name,
    type: 'cloud',
    provider: 'dropbox',
    accountId: `account-${id}`,
    email: null,
    fileCount: 0,
    lastSyncedAt: null,
    createdAt: 0,
    ignorePatterns: [],
    syncStatus,
    ...fields,
  };
}

export function networkSource(id: number, name: string, syncStatus: SyncStatus = 'idle'): NetworkSource {
  return {
    id,
    name,
    type: 'network',
    protocol: 'webdav',
    displayEndpoint: `dav.example/${name}`,
    fileCount: 0,
    lastSyncedAt: null,
    createdAt: 0,
    ignorePatterns: [],
    syncStatus,
  };
}
