// The notes of every release, newest first.

import { isLinuxPlatform } from '$lib/bridge';

export interface Release {
  version: string;
  date: string;
  title: string;
  html: string;
  /** The notes as Linux users read them, where a release brought what Linux does not have. */
  linux?: { title: string; html: string };
}

export const RELEASES: readonly Release[] = [
  {
    version: '1.8.2',
    date: '2026-11-07',
    title: 'Security Updates',
    html: `<p>The components Quillmoor is built on are updated to their latest versions.</p>
<ul><li>A damaged or deliberately crafted <code>.xls</code> or <code>.xlsb</code> file no longer crashes the preview.</li></ul>`,
  },
  {
    version: '1.8.1',
    date: '2026-09-19',
    title: 'Security Updates',
    html: `<ul><li>Previews and thumbnails of PDF files use a newer PDF engine. Systems too old for it show "Failed to load PDF".</li>
<li>Connections to network sources are more strictly secured.</li></ul>`,
  },
  {
    version: '1.8.0',
    date: '2026-09-19',
    title: 'Ask Your AI Where It Is',
    html: `<h3>MCP server</h3><p>AI assistants can now search your index through MCP: turn it on in Preferences → General and connect the assistant to <code>quillmoor --mcp</code>.</p>
<h3>S3 sources</h3><p>Index buckets on Amazon S3 and compatible services.</p>
<h3>Also</h3><ul><li>WebDAV sources refresh faster.</li><li>Many smaller improvements and fixes.</li></ul>`,
  },
  {
    version: '1.7.1',
    date: '2026-07-26',
    title: 'Every Shortcut, One Keypress Away',
    html: `<ul><li>Press <kbd>?</kbd> for a searchable list of every keyboard shortcut.</li>
<li>The command palette moves to <kbd>Ctrl</kbd>+<kbd>K</kbd> (<kbd>Cmd</kbd>+<kbd>K</kbd> on macOS).</li><li>Small corrections.</li></ul>`,
  },
  {
    version: '1.7.0',
    date: '2026-07-26',
    title: 'Share Files, and Find Your Way Back',
    html: `<ul><li>Share a file through the system's share sheet.</li><li>Back, Forward and Up buttons in the toolbar.</li>
<li>Clearer messages when a source is removed.</li><li>File counts that stay right.</li><li>Safer indexing during a refresh.</li><li>Fixes.</li></ul>`,
    // Linux has no system share sheet.
    linux: {
      title: 'Find Your Way Back',
      html: `<ul><li>Back, Forward and Up buttons in the toolbar.</li>
<li>Clearer messages when a source is removed.</li><li>File counts that stay right.</li><li>Safer indexing during a refresh.</li><li>Fixes.</li></ul>`,
    },
  },
  {
    version: '1.6.0',
    date: '2026-07-21',
    title: 'A Better Start',
    html: `<ul><li>A three-step welcome helps you add your first folders.</li><li>The walkthrough is rebuilt around finding and saving.</li>
<li>External drives are added as sources of their own.</li><li>Indexing the whole system drive is an advanced option.</li>
<li>System previews are on by default.</li></ul>`,
  },
  {
    version: '1.5.0',
    date: '2026-06-20',
    title: 'Previews for More File Types',
    html: `<p>Thumbnails now come from the operating system's preview plug-ins, so many more kinds of file get one.</p><p>Also a number of fixes.</p>`,
  },
  {
    version: '1.4.3',
    date: '2026-06-07',
    title: 'Reclaim Disk Space',
    html: `<ul><li>Removing a source gives its disk space back.</li><li>New: <strong>Compact database</strong> in Preferences → General.</li><li>A layout fix.</li></ul>`,
  },
  {
    version: '1.4.2',
    date: '2026-05-23',
    title: 'Menu Dialog Fix',
    html: `<p>Dialogs opened from the menu appear at once, even on very large libraries.</p>`,
  },
  {
    version: '1.4.1',
    date: '2026-05-23',
    title: 'Large Source Performance Improvement',
    html: `<p>Indexing and browsing very large sources is much faster.</p>`,
  },
  {
    version: '1.4.0',
    date: '2026-05-17',
    title: 'Boolean Search',
    html: `<ul><li>Name search understands <code>AND</code>, <code>OR</code>, <code>NOT</code>, parentheses and "quoted phrases".</li>
<li>Bookmarks and Saved Scopes are separate sections of the sidebar.</li></ul>`,
  },
  {
    version: '1.3.1',
    date: '2026-04-18',
    title: 'Security patch',
    html: `<p>A security fix with no visible change.</p>`,
  },
  {
    version: '1.3.0',
    date: '2026-04-17',
    title: 'Color Labels',
    html: `<ul><li>Give any file one colour label.</li><li>Apply labels with <kbd>Alt</kbd>+<kbd>1</kbd> to <kbd>9</kbd>.</li>
<li>Filter and sort by label.</li><li>Manage labels in Preferences → Labels.</li></ul>`,
  },
  {
    version: '1.2.0',
    date: '2026-04-12',
    title: 'Batch Rename and more',
    html: `<p>Rename many files at once with rules, and see every new name before anything changes.</p>`,
  },
];

/** The release's notes as this platform's users read them. */
export function findRelease(version: string | null | undefined, linux = isLinuxPlatform()): Release | null {
  const release = RELEASES.find((r) => r.version === version);
  if (!release) return null;
  return linux && release.linux ? { ...release, ...release.linux } : release;
}
