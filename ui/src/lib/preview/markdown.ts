// Markdown to HTML for the preview: CommonMark with the GitHub extensions.
// HTML written inside the Markdown is dropped, never rendered, and the
// result passes a sanitiser before it reaches the page: the page can read
// the user's files through the asset scheme, so a document must not be
// able to run script or load active content. Heading ids are added after
// sanitising, so they keep their plain slug form.

import rehypeSanitize from 'rehype-sanitize';
import rehypeSlug from 'rehype-slug';
import rehypeStringify from 'rehype-stringify';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';

const processor = unified()
  .use(remarkParse)
  .use(remarkGfm)
  // Without `allowDangerousHtml` raw HTML nodes are left out of the tree.
  .use(remarkRehype)
  .use(rehypeSanitize)
  .use(rehypeSlug)
  .use(rehypeStringify);

export async function renderMarkdown(text: string): Promise<string> {
  return String(await processor.process(text));
}
