import { useState } from 'preact/hooks';
import { invoke, openFileDialog } from '../bridge';
import type { AccessSummary } from '../types';
import { ignore } from './ignore';
import type { PageStatus } from './usePageStatus';

const ACCESS_FILE_DIALOG = {
  multiple: false,
  directory: false,
  filters: [{ name: 'Acesso Mirovel Transfer', extensions: ['zantra'] }],
};

const NOT_AN_ACCESS_FILE = 'Esse não é um arquivo de acesso. Procure o arquivo com final .zantra.';

/** The last piece of a path split at every separator; empty pieces count. */
function lastPiece(path: string): string {
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1];
}

function isAccessFile(path: string): boolean {
  return path.toLowerCase().endsWith('.zantra');
}

/**
 * The entry form, the access it opens and what that access allows.
 * `onAccessChanged` runs whenever an access is opened or forgotten: a server
 * reached under the previous one no longer counts.
 */
export function useAccess(status: PageStatus, onAccessChanged: () => void) {
  const [summary, setSummary] = useState<AccessSummary | null>(null);
  const [username, setUsername] = useState('');
  const [file, setFile] = useState<string | null>(null);

  const direction = summary?.direction;
  const canUpload = direction === 'upload' || direction === 'both';
  const canDownload = direction === 'download' || direction === 'both';
  const canSubmit = file !== null && /\S/.test(username) && !status.busy;

  function chooseFile() {
    openFileDialog(ACCESS_FILE_DIALOG).then((path) => {
      if (path !== null) setFile(path);
    }, ignore);
  }

  function submit() {
    if (file === null || !/\S/.test(username)) return;
    void status.runBusy(
      () => invoke<AccessSummary>('open_access', { path: file, username }),
      (opened) => {
        setSummary(opened);
        onAccessChanged();
      },
    );
  }

  /** Drops the access and its file; the user name stays for the next one. */
  function forget() {
    setSummary(null);
    setFile(null);
    onAccessChanged();
  }

  /** Takes the first access file among dropped paths, or says none of them is one. */
  function takeDroppedPaths(paths: string[]) {
    const accessPath = paths.find(isAccessFile);
    if (accessPath !== undefined) {
      setFile(accessPath);
      status.clearError();
    } else if (paths.length > 0) {
      status.showError({ message: NOT_AN_ACCESS_FILE, detail: paths.join(', ') });
    }
  }

  return {
    summary,
    username,
    setUsername,
    file,
    fileName: file === null ? null : lastPiece(file),
    canSubmit,
    canUpload,
    canDownload,
    chooseFile,
    submit,
    forget,
    takeDroppedPaths,
  };
}
