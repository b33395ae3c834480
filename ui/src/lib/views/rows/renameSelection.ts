/** The part of a name a rename selects first: up to its last ".", or all of it when the "." leads or is absent. */
export function renameSelectionEnd(name: string): number {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? dot : name.length;
}
