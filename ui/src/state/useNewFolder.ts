import { useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { PageStatus } from './usePageStatus';

/** The row that names a new folder on the server; `openDir` lists the folder again once it exists. */
export function useNewFolder(status: PageStatus, remoteDir: string, openDir: (folder: string) => Promise<boolean>) {
  const [isOpen, setIsOpen] = useState(false);
  const [name, setName] = useState('');

  function close() {
    setIsOpen(false);
    setName('');
  }

  async function create() {
    const trimmed = name.trim();
    if (trimmed === '') return;
    const folder = remoteDir;
    const created = await status.runBusy(
      () => invoke<null>('create_remote_dir', { path: `${folder}/${trimmed}` }),
      close,
    );
    if (created) await openDir(folder);
  }

  return { isOpen, name, setName, open: () => setIsOpen(true), close, create };
}
