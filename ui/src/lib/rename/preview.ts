// The live preview of a batch rename: every enabled rule applied to each
// name in turn, the new name checked, and names that clash marked.

import { applyRule, joinName, splitName, type RenameRule } from './rules';

export interface RuleEntry {
  id: string;
  rule: RenameRule;
  enabled: boolean;
}

export interface RenameFile {
  id: number;
  name: string;
  modifiedAt: number;
}

export interface PreviewRow {
  fileId: number;
  originalName: string;
  newName: string;
  hasConflict: boolean;
  error: string | null;
}

/** What is wrong with a new name, checked in this order; null when nothing. */
export function nameError(name: string): string | null {
  if (name.trim() === '') return 'Filename cannot be empty';
  if (/[/\\]/.test(name)) return 'Filename cannot contain path separators';
  if (name.includes('\0')) return 'Filename contains invalid characters';
  if (name.length > 255) return 'Filename too long (max 255 characters)';
  if (/[<>:|?*"]/.test(name)) return 'Filename contains reserved characters';
  return null;
}

export function renamePreview(
  files: readonly RenameFile[],
  entries: readonly RuleEntry[],
  now = new Date(),
): PreviewRow[] {
  const rules = entries.filter((e) => e.enabled).map((e) => e.rule);
  const rows = files.map((file, index) => {
    let parts = splitName(file.name);
    for (const rule of rules) parts = applyRule(parts, rule, { index, modifiedAt: file.modifiedAt, now });
    const newName = joinName(parts);
    return { fileId: file.id, originalName: file.name, newName, hasConflict: false, error: nameError(newName) };
  });
  const seen = new Map<string, number>();
  for (const row of rows) seen.set(row.newName.toLowerCase(), (seen.get(row.newName.toLowerCase()) ?? 0) + 1);
  for (const row of rows) row.hasConflict = (seen.get(row.newName.toLowerCase()) ?? 0) > 1;
  return rows;
}

/** The renames to send: changed names without a clash or an error. */
export const renamesToSend = (rows: readonly PreviewRow[]) =>
  rows
    .filter((r) => r.newName !== r.originalName && !r.hasConflict && !r.error)
    .map((r) => ({ fileId: r.fileId, newName: r.newName }));

export const newEntryId = () => `rule-${Date.now()}-${Math.random().toString(36).slice(2, 6).padEnd(4, '0')}`;

/** "1 file", "3 files". */
export const plural = (n: number, noun: string): string => `${n} ${noun}${n === 1 ? '' : 's'}`;
