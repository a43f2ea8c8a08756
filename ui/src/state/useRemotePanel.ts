import { useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { RemoteEntry, RemoteSelection } from '../types';
import { ignore } from './ignore';
import { useFolderListing } from './useFolderListing';
import type { PageStatus } from './usePageStatus';

/** The rest of `dir` below `root`, as folder names. */
function breadcrumbsOf(root: string | null, dir: string): string[] {
  if (root === null || !dir.startsWith(root)) return [];
  return dir
    .slice(root.length)
    .split('/')
    .filter((segment) => segment !== '');
}

/** The server's side: the connection's start folder, the folder shown and the entries picked in it. */
export function useRemotePanel(status: PageStatus) {
  // Set while connected: the folder the server starts in.
  const [root, setRoot] = useState<string | null>(null);
  const listing = useFolderListing<RemoteEntry>(status, 'list_dir');
  const { dir, entries, selection } = listing;

  /** Connects and answers the start folder, or null when there is none to show. */
  async function connect(): Promise<string | null> {
    let startFolder = null as string | null;
    await status.runBusy(
      () => invoke<unknown>('connect'),
      (answer) => {
        if (typeof answer !== 'string' || answer === '') return;
        startFolder = answer;
        setRoot(answer);
      },
    );
    return startFolder;
  }

  /** Drops the connection's start folder and listing; the folder path stays. */
  function forgetServer() {
    setRoot(null);
    listing.clearEntries();
  }

  /** `onDisconnected` runs in the same turn as the panel forgets the server. */
  function disconnect(onDisconnected: () => void) {
    invoke('disconnect').then(() => {
      onDisconnected();
      forgetServer();
    }, ignore);
  }

  /** The picked entries still in the listing, in listing order. */
  function selectedItems(): RemoteSelection[] {
    return entries
      .filter((entry) => selection.has(entry.name))
      .map((entry) => ({ path: `${dir}/${entry.name}`, is_dir: entry.is_dir, size: entry.size }));
  }

  return {
    root,
    connected: root !== null,
    dir,
    breadcrumbs: breadcrumbsOf(root, dir),
    entries,
    selection,
    connect,
    disconnect,
    forgetServer,
    openDir: (folder: string) => listing.openDir(folder),
    refresh: listing.refresh,
    selectedItems,
    select: listing.select,
    clearSelection: listing.clearSelection,
  };
}
