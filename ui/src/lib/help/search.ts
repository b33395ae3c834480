// Which help topics a search shows, in the topics' own order.

export interface Searchable {
  title: string;
  keywords: readonly string[];
}

/**
 * A topic matches when its title or a keyword contains the query, or the
 * query contains a keyword ("new tab please" finds the topic keyed "tab").
 * The query is lower-cased but not trimmed; an empty one shows every topic.
 */
export function searchTopics<T extends Searchable>(topics: readonly T[], query: string): T[] {
  if (!query.trim()) return [...topics];
  const q = query.toLowerCase();
  return topics.filter(
    (t) => t.title.toLowerCase().includes(q) || t.keywords.some((k) => k.toLowerCase().includes(q) || q.includes(k.toLowerCase()))
  );
}
