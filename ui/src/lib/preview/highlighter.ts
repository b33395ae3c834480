// Syntax highlighting of text previews. The highlighter and each grammar
// are loaded the first time they are needed, so a window that never shows
// code never loads them; concurrent first uses share one creation.

import type { HighlighterCore, LanguageRegistration } from 'shiki/core';

export const HIGHLIGHT_THEME = 'github-dark';

type Grammar = () => Promise<{ default: LanguageRegistration[] }>;

// One entry per language `codeLanguage` names; each is its own chunk.
const GRAMMARS: Record<string, Grammar> = {
  javascript: () => import('shiki/langs/javascript.mjs'),
  typescript: () => import('shiki/langs/typescript.mjs'),
  jsx: () => import('shiki/langs/jsx.mjs'),
  tsx: () => import('shiki/langs/tsx.mjs'),
  python: () => import('shiki/langs/python.mjs'),
  ruby: () => import('shiki/langs/ruby.mjs'),
  rust: () => import('shiki/langs/rust.mjs'),
  go: () => import('shiki/langs/go.mjs'),
  java: () => import('shiki/langs/java.mjs'),
  kotlin: () => import('shiki/langs/kotlin.mjs'),
  c: () => import('shiki/langs/c.mjs'),
  cpp: () => import('shiki/langs/cpp.mjs'),
  csharp: () => import('shiki/langs/csharp.mjs'),
  swift: () => import('shiki/langs/swift.mjs'),
  scala: () => import('shiki/langs/scala.mjs'),
  bash: () => import('shiki/langs/bash.mjs'),
  fish: () => import('shiki/langs/fish.mjs'),
  powershell: () => import('shiki/langs/powershell.mjs'),
  batch: () => import('shiki/langs/batch.mjs'),
  html: () => import('shiki/langs/html.mjs'),
  css: () => import('shiki/langs/css.mjs'),
  scss: () => import('shiki/langs/scss.mjs'),
  sass: () => import('shiki/langs/sass.mjs'),
  less: () => import('shiki/langs/less.mjs'),
  json: () => import('shiki/langs/json.mjs'),
  xml: () => import('shiki/langs/xml.mjs'),
  yaml: () => import('shiki/langs/yaml.mjs'),
  toml: () => import('shiki/langs/toml.mjs'),
  ini: () => import('shiki/langs/ini.mjs'),
  sql: () => import('shiki/langs/sql.mjs'),
  graphql: () => import('shiki/langs/graphql.mjs'),
  protobuf: () => import('shiki/langs/protobuf.mjs'),
  csv: () => import('shiki/langs/csv.mjs'),
  svelte: () => import('shiki/langs/svelte.mjs'),
  vue: () => import('shiki/langs/vue.mjs'),
  markdown: () => import('shiki/langs/markdown.mjs'),
};

let creation: Promise<HighlighterCore> | null = null;
const loaded = new Set<string>();

function highlighter(): Promise<HighlighterCore> {
  creation ??= (async () => {
    // The regular-expression engine of JavaScript itself: no WebAssembly to load.
    const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([
      import('shiki/core'),
      import('shiki/engine/javascript'),
    ]);
    return createHighlighterCore({
      themes: [import('shiki/themes/github-dark.mjs')],
      langs: [],
      engine: createJavaScriptRegexEngine({ forgiving: true }),
    });
  })();
  creation.catch(() => (creation = null));
  return creation;
}

/** Loads a grammar once; false when there is none or it failed (a later call tries again). */
async function ensureLanguage(core: HighlighterCore, language: string): Promise<boolean> {
  if (loaded.has(language)) return true;
  const grammar = GRAMMARS[language];
  if (!grammar) return false;
  try {
    await core.loadLanguage((await grammar()).default);
    loaded.add(language);
    return true;
  } catch (failure) {
    console.debug(`grammar ${language} unavailable:`, failure);
    return false;
  }
}

/** The text as highlighted HTML, or null when it can only be shown plain. */
export async function highlight(text: string, language: string): Promise<string | null> {
  const core = await highlighter();
  if (!(await ensureLanguage(core, language))) return null;
  const html = core.codeToHtml(text, { lang: language, theme: HIGHLIGHT_THEME });
  return html || null;
}

/** For tests: a language that is known but whose grammar cannot be loaded. */
export function setGrammarForTesting(language: string, grammar: Grammar | undefined): void {
  if (grammar) GRAMMARS[language] = grammar;
  else delete GRAMMARS[language];
  loaded.delete(language);
}
