// The one fuzzy matcher of the palette and the shortcuts overlay: query
// characters found in order, with bonuses for runs and for word starts.

export interface HighlightRun {
  text: string;
  highlight: boolean;
}

const WORD_BREAKS = new Set(['-', '/']);
const startsWord = (text: string, i: number) => i === 0 || /\s/.test(text[i - 1]) || WORD_BREAKS.has(text[i - 1]);

/** Positions of the first match of each query character, in order; null when one is missing. */
function matchPositions(query: string, text: string): { positions: number[]; score: number } | null {
  const q = [...query].map((c) => c.toLowerCase());
  const positions: number[] = [];
  let score = 0;
  let previous = -1;
  for (let i = 0; i < text.length && positions.length < q.length; i++) {
    if (text[i].toLowerCase() !== q[positions.length]) continue;
    score += 1;
    if (previous === i - 1) score += 2;
    if (startsWord(text, i)) score += 3;
    if (positions.length === 0 && i === 0) score += 5;
    previous = i;
    positions.push(i);
  }
  return positions.length === q.length ? { positions, score } : null;
}

/** The score of `text` for `query`, null for no match; an empty query scores 0. */
export function fuzzyScore(query: string, text: string): number | null {
  if (!query) return 0;
  return matchPositions(query, text)?.score ?? null;
}

/** `text` cut into runs of matched and unmatched characters; one plain run without a match. */
export function fuzzyHighlight(query: string, text: string): HighlightRun[] {
  const match = query ? matchPositions(query, text) : null;
  if (!match) return [{ text, highlight: false }];
  const hit = new Set(match.positions);
  const runs: HighlightRun[] = [];
  for (let i = 0; i < text.length; i++) {
    const highlight = hit.has(i);
    const last = runs.at(-1);
    if (last && last.highlight === highlight) last.text += text[i];
    else runs.push({ text: text[i], highlight });
  }
  return runs;
}
