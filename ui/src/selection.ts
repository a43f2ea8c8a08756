/**
 * A click on a list entry: alone it selects just that entry; with Ctrl or Cmd held
 * it adds the entry (last) or takes it out again.
 */
export function toggleSelection(set: ReadonlySet<string>, item: string, additive: boolean): Set<string> {
  if (!additive) return new Set([item]);
  const next = new Set(set);
  if (next.has(item)) next.delete(item);
  else next.add(item);
  return next;
}
