import { useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { LocalEntry, LocalRoot } from '../types';
import { ignore } from './ignore';
import { useFolderListing } from './useFolderListing';
import type { PageStatus } from './usePageStatus';

/** This computer's side: its shortcuts, the folder shown and the files picked in it. */
export function useLocalPanel(status: PageStatus) {
  const [roots, setRoots] = useState<LocalRoot[]>([]);
  const listing = useFolderListing<LocalEntry>(status, 'list_local');
  const { dir, openDir } = listing;

  function openParent() {
    invoke<unknown>('local_parent', { path: dir }).then((parent) => {
      if (typeof parent === 'string' && parent !== '') void openDir(parent);
    }, ignore);
  }

  /** Reads the shortcuts and opens the first folder among them; quiet when they cannot be read. */
  async function openStartFolder(options: { keepError: boolean }) {
    let listedRoots: LocalRoot[];
    try {
      listedRoots = await invoke<LocalRoot[]>('local_roots');
    } catch {
      return;
    }
    if (!Array.isArray(listedRoots)) return;
    setRoots(listedRoots);
    if (listedRoots.length === 0) return;
    const first = listedRoots.find((root) => root.kind === 'folder') ?? listedRoots[0];
    await openDir(first.path, options);
  }

  return {
    roots,
    dir,
    entries: listing.entries,
    selection: listing.selection,
    openDir,
    openParent,
    openStartFolder,
    refresh: listing.refresh,
    select: listing.select,
    clearSelection: listing.clearSelection,
  };
}
