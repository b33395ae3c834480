// Which help topics a search shows, in the topics' own order.

export interface Searchable {
  title: string;
  keywords: readonly string[];
}

/**
 * A topic matches when its title or a keyword contains the query, or the
 * query contains a keyword ("new tab please" finds the topic keyed "tab").
 * The query is lower-cased but not trimmed; an empty one shows every topic.
 * Both spellings of a word find the same topics.
 */
export function searchTopics<T extends Searchable>(topics: readonly T[], query: string): T[] {
  if (!query.trim()) return [...topics];
  const q = fold(query);
  return topics.filter(
    (t) => fold(t.title).includes(q) || t.keywords.some((k) => fold(k).includes(q) || q.includes(fold(k))),
  );
}

/** Lower case, with the British spellings the help's words come in read as the American ones ("colour" finds "color"). */
function fold(text: string): string {
  return text
    .toLowerCase()
    .replace(/colour/g, 'color')
    .replace(/grey/g, 'gray');
}
