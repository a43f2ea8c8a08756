import { useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { toggleSelection } from '../selection';
import type { LocalEntry, LocalRoot } from '../types';
import { ignore } from './ignore';
import type { PageStatus } from './usePageStatus';

/** This computer's side: its shortcuts, the folder shown and the files picked in it. */
export function useLocalPanel(status: PageStatus) {
  const [roots, setRoots] = useState<LocalRoot[]>([]);
  const [dir, setDir] = useState('');
  const [entries, setEntries] = useState<LocalEntry[]>([]);
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  // The folder on screen right now, for answers that arrive after the user moved on.
  const shownDir = useRef(dir);
  shownDir.current = dir;

  function openDir(folder: string, options?: { keepError: boolean }): Promise<boolean> {
    return status.runBusy(
      () => invoke<LocalEntry[]>('list_local', { path: folder }),
      (listed) => {
        setDir(folder);
        setEntries(listed);
        setSelection(new Set());
      },
      options,
    );
  }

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

  /** Lists the shown folder again without the busy flag; the last good listing stays on failure. */
  async function refresh() {
    const folder = dir;
    if (folder === '') return;
    try {
      const listed = await invoke<LocalEntry[]>('list_local', { path: folder });
      if (shownDir.current === folder) setEntries(listed);
    } catch {
      // the last good listing stays
    }
  }

  return {
    roots,
    dir,
    entries,
    selection,
    openDir,
    openParent,
    openStartFolder,
    refresh,
    select: (path: string, additive: boolean) => setSelection(toggleSelection(selection, path, additive)),
    clearSelection: () => setSelection(new Set()),
  };
}
