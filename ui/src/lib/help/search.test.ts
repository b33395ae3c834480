import { describe, expect, it } from 'vitest';

import { searchTopics } from './search';
import { findTopic, HELP_TOPICS } from './topics';

const titles = (query: string) => searchTopics(HELP_TOPICS, query).map((t) => t.title);

describe('searching help', () => {
  it.each([
    ['an empty query shows every topic', '   ', HELP_TOPICS.map((t) => t.title)],
    ['the query may contain a keyword', 'new tab please', ['Tabs']],
    ['a keyword may contain the query, case aside', 'OneDrive', ['Filtering Files', 'Cloud Sources']],
    ['a keyword inside a longer word counts', 'dropbox', ['Filtering Files', 'File Operations', 'Cloud Sources']],
    [
      'a title match, in list order',
      'sources',
      ['Adding Sources', 'Cloud Sources', 'Network Sources', 'WebDAV Sources', 'S3 Sources'],
    ],
    ['a padded query still contains its keyword', ' vacuum ', ['Database Maintenance']],
    [
      'the British spelling finds what the American one does',
      'colour',
      ['Filtering Files', 'Color Labels', 'Settings'],
    ],
    ['nothing matches', 'qqqq', []],
  ])('%s', (_, query, expected) => {
    expect(titles(query)).toEqual(expected);
  });

  it('has 22 topics whose links all lead to topics that exist', () => {
    expect(HELP_TOPICS).toHaveLength(22);
    const links = HELP_TOPICS.flatMap((t) => [...t.html.matchAll(/href="#topic:([^"]+)"/g)].map((m) => m[1]));
    expect(links.length).toBeGreaterThan(0);
    expect(links.filter((id) => !findTopic(id))).toEqual([]);
  });

  it('names the settings dialog and its tabs as the window shows them', () => {
    const tabs = ['General', 'Appearance', 'Keyboard', 'Labels'];
    for (const { id, html } of HELP_TOPICS) {
      const text = html.replace(/<[^>]+>/g, '');
      expect(text, id).not.toMatch(/Preferences/);
      for (const [, tab] of text.matchAll(/Settings → (\w+)/g)) expect(tabs, id).toContain(tab);
    }
  });
});
