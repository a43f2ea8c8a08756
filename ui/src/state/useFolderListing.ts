import { useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { toggleSelection } from '../selection';
import type { PageStatus } from './usePageStatus';

/** What both panels share: the folder shown, its entries and the ones picked, listed by `command`. */
export function useFolderListing<Entry>(status: PageStatus, command: 'list_local' | 'list_dir') {
  const [dir, setDir] = useState('');
  const [entries, setEntries] = useState<Entry[]>([]);
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  // The folder on screen right now, for answers that arrive after the user moved on.
  const shownDir = useRef(dir);
  shownDir.current = dir;

  function openDir(folder: string, options?: { keepError: boolean }): Promise<boolean> {
    return status.runBusy(
      () => invoke<Entry[]>(command, { path: folder }),
      (listed) => {
        setDir(folder);
        setEntries(listed);
        setSelection(new Set());
      },
      options,
    );
  }

  /** Lists the shown folder again without the busy flag; the last good listing stays on failure. */
  async function refresh() {
    const folder = dir;
    if (folder === '') return;
    try {
      const listed = await invoke<Entry[]>(command, { path: folder });
      if (shownDir.current === folder) setEntries(listed);
    } catch {
      // the last good listing stays
    }
  }

  return {
    dir,
    entries,
    selection,
    openDir,
    refresh,
    /** Empties the listing; the folder path stays. */
    clearEntries: () => setEntries([]),
    select: (key: string, additive: boolean) => setSelection(toggleSelection(selection, key, additive)),
    clearSelection: () => setSelection(new Set()),
  };
}
