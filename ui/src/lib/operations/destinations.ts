// Where an operation places its items, by the kind of the receiving source.

import { isCloudSource, isNetworkSource, type Destination, type Source } from '$lib/bridge';

/** The destination of a folder of a source; none without a source. */
export function destinationFor(
  source: Source | null,
  folderPath: string,
  cloudFolderId?: string | null,
): Destination | null {
  if (!source) return null;
  if (isNetworkSource(source)) return { type: 'network', sourceId: source.id, folderPath };
  if (isCloudSource(source))
    return {
      type: 'cloud',
      accountId: source.accountId,
      provider: source.provider,
      folderId: cloudFolderId || folderPath,
      folderPath,
    };
  return { type: 'local', path: folderPath };
}

/** A local source's folder; "/" for drives and shares (whose root folder id is "root"). */
export function rootPathOf(source: Source): string {
  return source.type === 'local' ? source.path : '/';
}

/** The text a confirmation names a destination by. */
export const destinationName = (destination: Destination): string =>
  destination.type === 'local' ? destination.path : destination.folderPath;
