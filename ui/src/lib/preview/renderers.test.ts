import { describe, expect, it } from 'vitest';

import type { DocxParagraphStyle } from '$lib/bridge/records/previews';

import { highlight, setGrammarForTesting } from './highlighter';
import { headingLevel, listMarkers } from './listMarkers';
import { renderMarkdown } from './markdown';

describe('Markdown', () => {
  it('renders the GitHub extensions and gives headings plain ids', async () => {
    const html = await renderMarkdown(
      '# Read Me\n\n## Read Me\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\n~~gone~~ see https://example.com\n',
    );
    expect(html).toContain('<h1 id="read-me">');
    expect(html).toContain('<h2 id="read-me-1">');
    expect(html).toMatch(/<table>[\s\S]*<td>1<\/td>/);
    expect(html).toContain('type="checkbox"');
    expect(html).toContain('<del>gone</del>');
    expect(html).toContain('<a href="https://example.com">');
  });

  it.each([
    ['a script block', '<script>window.hit = 1</script>\n\ntext', /<script/],
    ['inline HTML with a handler', 'hello <img src=x onerror="window.hit=1"> there', /onerror|<img/],
    ['an iframe', '<iframe src="asset://localhost/etc"></iframe>', /<iframe/],
    ['a script link', '[click](javascript:alert(1))', /javascript:/],
    ['a handler smuggled in a link title', '[a](https://x "t\\" onmouseover=\\"x")', /onmouseover="/],
  ])('never lets %s through', async (_what, source, forbidden) => {
    const html = await renderMarkdown(source);
    expect(html).not.toMatch(forbidden);
  });
});

describe('highlighting', () => {
  it('turns code into spans of the theme', async () => {
    const html = await highlight('def main():\n    return 1\n', 'python');
    expect(html).toContain('class="shiki github-dark"');
    expect(html).toContain('<span');
    expect(html).toContain('main');
  });

  it('answers null for a language whose grammar cannot be loaded, and tries again later', async () => {
    setGrammarForTesting('cobol', () => Promise.reject(new Error('offline')));
    expect(await highlight('MOVE A TO B.', 'cobol')).toBeNull();
    setGrammarForTesting('cobol', () => import('shiki/langs/cobol.mjs'));
    expect(await highlight('MOVE A TO B.', 'cobol')).toContain('shiki');
    setGrammarForTesting('cobol', undefined);
    expect(await highlight('x', 'no-such-language')).toBeNull();
  });
});

describe('list markers', () => {
  const ordered = (level = 0): DocxParagraphStyle => ({ type: 'listItem', ordered: true, level });
  const bullet = (level = 0): DocxParagraphStyle => ({ type: 'listItem', ordered: false, level });
  const body: DocxParagraphStyle = { type: 'body' };

  it.each<[string, DocxParagraphStyle[], Array<string | null>]>([
    ['a numbered list counts up', [ordered(), ordered(), ordered()], ['1.', '2.', '3.']],
    ['a paragraph restarts the count', [ordered(), ordered(), body, ordered()], ['1.', '2.', null, '1.']],
    ['a bullet ends the numbered run', [ordered(), ordered(), bullet(), ordered()], ['1.', '2.', '•', '1.']],
    ['bullets by level', [bullet(0), bullet(1), bullet(2), bullet(5)], ['•', '◦', '▪', '▪']],
    ['a nested run counts on its own', [ordered(0), ordered(1), ordered(1), ordered(0)], ['1.', '1.', '2.', '1.']],
  ])('%s', (_what, styles, markers) => expect(listMarkers(styles)).toEqual(markers));

  it.each([
    [9, 6],
    [0, 1],
    [3, 3],
  ])('heading level %i is drawn as %i', (level, drawn) => expect(headingLevel(level)).toBe(drawn));
});
