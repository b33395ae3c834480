// The rules of a batch rename as plain records, and how each one changes a
// name. A name is split at its last dot into name and extension; a rule
// works on the name, and on the extension where it says so.

export type RenameRule =
  | {
      type: 'findReplace';
      find: string;
      replace: string;
      caseSensitive: boolean;
      matchWholeWord: boolean;
      applyToExtension: boolean;
    }
  | { type: 'regex'; pattern: string; replacement: string; flags: string; applyToExtension: boolean }
  | {
      type: 'numbering';
      position: 'prefix' | 'suffix' | 'replace';
      start: number;
      step: number;
      padding: number;
      separator: string;
    }
  | {
      type: 'caseConversion';
      caseType: 'lowercase' | 'uppercase' | 'titleCase' | 'sentenceCase';
      target: 'name' | 'extension' | 'both';
    }
  | {
      type: 'insertRemove';
      operation: 'insert' | 'remove';
      text: string;
      position: 'start' | 'end' | 'atIndex' | 'beforeExtension';
      index?: number;
      count?: number;
    }
  | {
      type: 'dateInsert';
      dateSource: 'modified' | 'current';
      format: DateFormat;
      position: 'prefix' | 'suffix' | 'beforeExtension';
      separator: string;
    };

export type RuleType = RenameRule['type'];
export type DateFormat = 'YYYY-MM-DD' | 'YYYYMMDD' | 'DD-MM-YYYY' | 'MM-DD-YYYY' | 'YYYY_MM_DD';
export const DATE_FORMATS: readonly DateFormat[] = ['YYYY-MM-DD', 'YYYYMMDD', 'DD-MM-YYYY', 'MM-DD-YYYY', 'YYYY_MM_DD'];

/** The rule kinds in the order the Add Rule menu offers them, with their labels. */
export const RULE_LABELS: ReadonlyArray<[RuleType, string]> = [
  ['findReplace', 'Find & Replace'],
  ['regex', 'Regular Expression'],
  ['numbering', 'Numbering'],
  ['caseConversion', 'Change Case'],
  ['insertRemove', 'Insert / Remove'],
  ['dateInsert', 'Insert Date'],
];

export function defaultRule(type: RuleType): RenameRule {
  switch (type) {
    case 'findReplace':
      return { type, find: '', replace: '', caseSensitive: false, matchWholeWord: false, applyToExtension: false };
    case 'regex':
      return { type, pattern: '', replacement: '', flags: 'g', applyToExtension: false };
    case 'numbering':
      return { type, position: 'prefix', start: 1, step: 1, padding: 3, separator: ' - ' };
    case 'caseConversion':
      return { type, caseType: 'lowercase', target: 'name' };
    case 'insertRemove':
      return { type, operation: 'insert', text: '', position: 'start' };
    case 'dateInsert':
      return { type, dateSource: 'modified', format: 'YYYY-MM-DD', position: 'prefix', separator: ' - ' };
  }
}

export interface SplitName {
  name: string;
  extension: string;
}

/** At the last dot; a name with no dot, or whose only dot leads, has no extension. */
export function splitName(full: string): SplitName {
  const dot = full.lastIndexOf('.');
  if (dot <= 0) return { name: full, extension: '' };
  return { name: full.slice(0, dot), extension: full.slice(dot + 1) };
}

export const joinName = ({ name, extension }: SplitName): string => (extension ? `${name}.${extension}` : name);

/** The file a rule is applied to: its place in the list and its modification time. */
export interface RuleInput {
  index: number;
  modifiedAt: number;
  /** The moment of the preview, for dates of the "current" source. */
  now: Date;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The compiled expression, or the engine's message when the pattern does not compile. */
export function compileRegex(pattern: string, flags: string): RegExp | string {
  try {
    return new RegExp(pattern, flags);
  } catch (error) {
    return error instanceof Error && error.message ? error.message : 'Invalid regex';
  }
}

function onParts(parts: SplitName, withExtension: boolean, change: (text: string) => string): SplitName {
  return {
    name: change(parts.name),
    extension: withExtension && parts.extension ? change(parts.extension) : parts.extension,
  };
}

function findReplace(parts: SplitName, rule: Extract<RenameRule, { type: 'findReplace' }>): SplitName {
  if (!rule.find) return parts;
  const literal = escapeRegExp(rule.find);
  const source = rule.matchWholeWord ? `\\b${literal}\\b` : literal;
  const pattern = new RegExp(source, rule.caseSensitive ? 'g' : 'gi');
  return onParts(parts, rule.applyToExtension, (text) => text.replace(pattern, rule.replace));
}

function regex(parts: SplitName, rule: Extract<RenameRule, { type: 'regex' }>): SplitName {
  if (!rule.pattern) return parts;
  const compiled = compileRegex(rule.pattern, rule.flags);
  if (typeof compiled === 'string') return parts;
  return onParts(parts, rule.applyToExtension, (text) => text.replace(compiled, rule.replacement));
}

const finite = (n: number) => (Number.isFinite(n) ? n : 0);

function numbering(parts: SplitName, rule: Extract<RenameRule, { type: 'numbering' }>, index: number): SplitName {
  const number = String(finite(rule.start) + index * finite(rule.step)).padStart(
    Math.max(0, finite(rule.padding)),
    '0',
  );
  if (rule.position === 'prefix') return { ...parts, name: number + rule.separator + parts.name };
  if (rule.position === 'suffix') return { ...parts, name: parts.name + rule.separator + number };
  return { ...parts, name: number };
}

const titleCase = (text: string) =>
  text.replace(/(^|[^A-Za-z0-9_])([A-Za-z0-9_])/g, (_m, before: string, c: string) => before + c.toUpperCase());
const sentenceCase = (text: string) => text.charAt(0).toUpperCase() + text.slice(1).toLowerCase();

function changeCase(text: string, caseType: Extract<RenameRule, { type: 'caseConversion' }>['caseType']): string {
  switch (caseType) {
    case 'lowercase':
      return text.toLowerCase();
    case 'uppercase':
      return text.toUpperCase();
    case 'titleCase':
      return titleCase(text);
    case 'sentenceCase':
      return sentenceCase(text);
  }
}

function caseConversion(parts: SplitName, rule: Extract<RenameRule, { type: 'caseConversion' }>): SplitName {
  const name = rule.target === 'extension' ? parts.name : changeCase(parts.name, rule.caseType);
  const extension = rule.target === 'name' ? parts.extension : changeCase(parts.extension, rule.caseType);
  return { name, extension };
}

function insertRemove(parts: SplitName, rule: Extract<RenameRule, { type: 'insertRemove' }>): SplitName {
  const { name } = parts;
  const index = Math.max(0, rule.index ?? 0);
  if (rule.operation === 'insert') {
    if (rule.position === 'start') return { ...parts, name: rule.text + name };
    if (rule.position === 'atIndex') {
      const at = Math.min(index, name.length);
      return { ...parts, name: name.slice(0, at) + rule.text + name.slice(at) };
    }
    return { ...parts, name: name + rule.text };
  }
  if (rule.position === 'atIndex') {
    const count = rule.count ?? rule.text.length;
    return { ...parts, name: name.slice(0, index) + name.slice(index + Math.max(0, count)) };
  }
  if (!rule.text) return parts;
  if (rule.position === 'start')
    return { ...parts, name: name.startsWith(rule.text) ? name.slice(rule.text.length) : name };
  return { ...parts, name: name.endsWith(rule.text) ? name.slice(0, name.length - rule.text.length) : name };
}

const two = (n: number) => String(n).padStart(2, '0');

/** The date in the format: the first "YYYY", then "YY", "MM", "DD", "HH", "mm", "ss" each replaced once. */
export function formatDateText(date: Date, format: string): string {
  return format
    .replace('YYYY', String(date.getFullYear()).padStart(4, '0'))
    .replace('YY', two(date.getFullYear() % 100))
    .replace('MM', two(date.getMonth() + 1))
    .replace('DD', two(date.getDate()))
    .replace('HH', two(date.getHours()))
    .replace('mm', two(date.getMinutes()))
    .replace('ss', two(date.getSeconds()));
}

function dateInsert(parts: SplitName, rule: Extract<RenameRule, { type: 'dateInsert' }>, input: RuleInput): SplitName {
  const date = rule.dateSource === 'modified' ? new Date(input.modifiedAt * 1000) : input.now;
  const text = formatDateText(date, rule.format);
  if (rule.position === 'prefix') return { ...parts, name: text + rule.separator + parts.name };
  return { ...parts, name: parts.name + rule.separator + text };
}

export function applyRule(parts: SplitName, rule: RenameRule, input: RuleInput): SplitName {
  switch (rule.type) {
    case 'findReplace':
      return findReplace(parts, rule);
    case 'regex':
      return regex(parts, rule);
    case 'numbering':
      return numbering(parts, rule, input.index);
    case 'caseConversion':
      return caseConversion(parts, rule);
    case 'insertRemove':
      return insertRemove(parts, rule);
    case 'dateInsert':
      return dateInsert(parts, rule, input);
  }
}
