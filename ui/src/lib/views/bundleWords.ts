// What the desktop calls a folder that is one application (an .app bundle):
// the Finder's "package" on macOS; elsewhere it is a bundle, and only Finder
// has a "Show Package Contents".

import { isMacPlatform } from '$lib/bridge';

export interface BundleWords {
  showContents: string;
  insideNotice: string;
  readOnlyBanner: string;
}

export function bundleWords(mac = isMacPlatform()): BundleWords {
  return mac
    ? {
        showContents: 'Show Package Contents',
        insideNotice: "Inside a package — can't be changed",
        readOnlyBanner: 'Package contents — read-only.',
      }
    : {
        showContents: 'Show Bundle Contents',
        insideNotice: "Inside an app bundle — can't be changed",
        readOnlyBanner: 'App bundle contents — read-only.',
      };
}
