import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, onDragDrop, openFileDialog, type DragDropEvent } from './bridge';
import { normalizeError } from './errors';
import { isQueueFinished, notifyQueueFinished } from './finishedQueue';
import { toggleSelection } from './selection';
import type {
  AccessSummary,
  ConflictPolicy,
  JobView,
  LocalEntry,
  LocalRoot,
  PageError,
  QueueSnapshot,
  QueueSummary,
  RemoteEntry,
  RemoteSelection,
} from './types';
import { AccessScreen } from './views/AccessScreen';
import { ConnectedScreen } from './views/ConnectedScreen';
import { EntryScreen } from './views/EntryScreen';
import { ErrorBox } from './views/ErrorBox';
import { Header } from './views/Header';

export const QUEUE_POLL_MS = 500;

const ACCESS_FILE_DIALOG = {
  multiple: false,
  directory: false,
  filters: [{ name: 'Acesso Mirovel Transfer', extensions: ['zantra'] }],
};

const NOT_AN_ACCESS_FILE = 'Esse não é um arquivo de acesso. Procure o arquivo com final .zantra.';

const ignore = () => {};

function isRefreshKey(event: KeyboardEvent): boolean {
  if (event.key === 'F5') return true;
  return (event.ctrlKey || event.metaKey) && (event.key === 'r' || event.key === 'R');
}

/** The last piece of a path split at every separator; empty pieces count. */
function lastPiece(path: string): string {
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1];
}

/** The rest of remoteDir below remoteRoot, as folder names. */
function breadcrumbsOf(remoteRoot: string | null, remoteDir: string): string[] {
  if (remoteRoot === null || !remoteDir.startsWith(remoteRoot)) return [];
  return remoteDir
    .slice(remoteRoot.length)
    .split('/')
    .filter((segment) => segment !== '');
}

export function TransferApp({ macos = false }: { macos?: boolean }) {
  const [accessSummary, setAccessSummary] = useState<AccessSummary | null>(null);
  const [remoteRoot, setRemoteRoot] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<PageError | null>(null);
  // Counts the errors shown; each one gets a fresh box, so its details start closed.
  const [errorSerial, setErrorSerial] = useState(0);
  const [username, setUsername] = useState('');
  const [accessFile, setAccessFile] = useState<string | null>(null);
  const [remoteDir, setRemoteDir] = useState('');
  const [remoteEntries, setRemoteEntries] = useState<RemoteEntry[]>([]);
  const [remoteSelection, setRemoteSelection] = useState<Set<string>>(() => new Set());
  const [localRoots, setLocalRoots] = useState<LocalRoot[]>([]);
  const [localDir, setLocalDir] = useState('');
  const [localEntries, setLocalEntries] = useState<LocalEntry[]>([]);
  const [localSelection, setLocalSelection] = useState<Set<string>>(() => new Set());
  const [queueItems, setQueueItems] = useState<JobView[]>([]);
  const [queueSummary, setQueueSummary] = useState<QueueSummary | null>(null);
  const [policy, setPolicy] = useState<ConflictPolicy>('perguntar');
  const [newFolderOpen, setNewFolderOpen] = useState(false);
  const [newFolderName, setNewFolderName] = useState('');
  // Set once the finished-queue check has fired for the present run; never redraws.
  const notified = useRef(false);
  // Poll answers count only while connected: one answering after a disconnect would
  // bring back a finished queue and notify it a second time.
  const polling = useRef(false);
  // The folders on screen right now, for answers that arrive after the user moved on.
  const shownDirs = useRef({ remote: remoteDir, local: localDir });
  shownDirs.current = { remote: remoteDir, local: localDir };

  const connected = remoteRoot !== null;
  const canSubmit = accessFile !== null && /\S/.test(username) && !busy;
  const canUpload = accessSummary !== null && (accessSummary.direction === 'upload' || accessSummary.direction === 'both');
  const canDownload =
    accessSummary !== null && (accessSummary.direction === 'download' || accessSummary.direction === 'both');
  const accessFileName = accessFile === null ? null : lastPiece(accessFile);
  const breadcrumbSegments = breadcrumbsOf(remoteRoot, remoteDir);

  function showError(failure: unknown) {
    setError(normalizeError(failure));
    setErrorSerial((serial) => serial + 1);
  }

  /**
   * Runs one call with the busy flag up and the error box cleared (unless `keepError`);
   * answers whether it succeeded.
   */
  async function runBusy<T>(
    call: () => Promise<T>,
    onAnswer: (answer: T) => void,
    { keepError = false } = {},
  ): Promise<boolean> {
    setBusy(true);
    if (!keepError) setError(null);
    try {
      onAnswer(await call());
      return true;
    } catch (failure) {
      showError(failure);
      return false;
    } finally {
      setBusy(false);
    }
  }

  function chooseAccessFile() {
    openFileDialog(ACCESS_FILE_DIALOG).then((path) => {
      if (path !== null) setAccessFile(path);
    }, ignore);
  }

  function submitAccess() {
    if (accessFile === null || !/\S/.test(username)) return;
    void runBusy(
      () => invoke<AccessSummary>('open_access', { path: accessFile, username }),
      (summary) => {
        setAccessSummary(summary);
        setRemoteRoot(null);
        setRemoteEntries([]);
      },
    );
  }

  function forgetAccess() {
    setAccessSummary(null);
    setRemoteRoot(null);
    setAccessFile(null);
    setRemoteEntries([]);
  }

  async function connectServer() {
    let root = null as string | null;
    await runBusy(
      () => invoke<unknown>('connect'),
      (answer) => {
        if (typeof answer !== 'string' || answer === '') return;
        root = answer;
        setRemoteRoot(answer);
      },
    );
    if (root === null) return;
    // A start folder that cannot be listed keeps its error on screen, but the local side
    // is still listed: the shortcuts and "subir" stay usable while connected.
    const remoteListed = await openRemoteDir(root);
    let roots: LocalRoot[];
    try {
      roots = await invoke<LocalRoot[]>('local_roots');
    } catch {
      return;
    }
    if (!Array.isArray(roots)) return;
    setLocalRoots(roots);
    if (roots.length === 0) return;
    const first = roots.find((r) => r.kind === 'folder') ?? roots[0];
    await openLocalDir(first.path, { keepError: !remoteListed });
  }

  function disconnectServer() {
    invoke('disconnect').then(() => {
      polling.current = false;
      setRemoteRoot(null);
      setRemoteEntries([]);
      setQueueItems([]);
      setQueueSummary(null);
    }, ignore);
  }

  function openRemoteDir(folder: string): Promise<boolean> {
    return runBusy(
      () => invoke<RemoteEntry[]>('list_dir', { path: folder }),
      (entries) => {
        setRemoteDir(folder);
        setRemoteEntries(entries);
        setRemoteSelection(new Set());
      },
    );
  }

  function openLocalDir(folder: string, options?: { keepError: boolean }): Promise<boolean> {
    return runBusy(
      () => invoke<LocalEntry[]>('list_local', { path: folder }),
      (entries) => {
        setLocalDir(folder);
        setLocalEntries(entries);
        setLocalSelection(new Set());
      },
      options,
    );
  }

  function openLocalParent() {
    invoke<unknown>('local_parent', { path: localDir }).then((parent) => {
      if (typeof parent === 'string' && parent !== '') void openLocalDir(parent);
    }, ignore);
  }

  async function refreshListings() {
    const remote = remoteDir;
    const local = localDir;
    if (remote !== '') {
      try {
        const entries = await invoke<RemoteEntry[]>('list_dir', { path: remote });
        if (shownDirs.current.remote === remote) setRemoteEntries(entries);
      } catch {
        // the last good listing stays
      }
    }
    if (local !== '') {
      try {
        const entries = await invoke<LocalEntry[]>('list_local', { path: local });
        if (shownDirs.current.local === local) setLocalEntries(entries);
      } catch {
        // the last good listing stays
      }
    }
  }

  function pollQueue() {
    invoke<QueueSnapshot>('queue').then((snapshot) => {
      if (!polling.current) return;
      setQueueItems(snapshot.itens);
      setQueueSummary(snapshot.resumo);
    }, ignore);
  }

  function uploadSelected() {
    if (localSelection.size === 0) return;
    void runBusy(
      () => invoke<number>('enqueue_uploads', { paths: [...localSelection], remoteDir, policy }),
      () => {
        setLocalSelection(new Set());
        pollQueue();
      },
    );
  }

  function downloadSelected() {
    const items: RemoteSelection[] = remoteEntries
      .filter((entry) => remoteSelection.has(entry.name))
      .map((entry) => ({ path: `${remoteDir}/${entry.name}`, is_dir: entry.is_dir, size: entry.size }));
    if (items.length === 0) return;
    void runBusy(
      () => invoke<number>('enqueue_downloads', { items, localDir, policy }),
      () => {
        setRemoteSelection(new Set());
        pollQueue();
      },
    );
  }

  function closeNewFolder() {
    setNewFolderOpen(false);
    setNewFolderName('');
  }

  async function createRemoteFolder() {
    const name = newFolderName.trim();
    if (name === '') return;
    const folder = remoteDir;
    const created = await runBusy(
      () => invoke<null>('create_remote_dir', { path: `${folder}/${name}` }),
      closeNewFolder,
    );
    if (created) await openRemoteDir(folder);
  }

  function handleDrop(event: DragDropEvent) {
    if (event.type !== 'drop') return;
    const paths = event.paths;
    if (connected) {
      if (!canUpload || paths.length === 0) return;
      invoke<number>('enqueue_uploads', { paths, remoteDir, policy }).then(pollQueue, showError);
      return;
    }
    const accessPath = paths.find((path) => path.toLowerCase().endsWith('.zantra'));
    if (accessPath !== undefined) {
      setAccessFile(accessPath);
      setError(null);
    } else if (paths.length > 0) {
      showError({ message: NOT_AN_ACCESS_FILE, detail: paths.join(', ') });
    }
  }

  function handleKey(event: KeyboardEvent) {
    if (!isRefreshKey(event)) return;
    event.preventDefault();
    if (connected) void refreshListings();
  }

  const queueControl = (command: string, args: Record<string, unknown> = {}) => {
    invoke(command, args).catch(ignore);
  };

  // Window-wide listeners live as long as the page; they reach the handlers of the
  // latest drawing so that each event is judged by the state on screen.
  const latest = useRef({ handleDrop, handleKey });
  latest.current = { handleDrop, handleKey };

  useEffect(() => {
    const unsubscribe = onDragDrop((event) => latest.current.handleDrop(event));
    return unsubscribe ?? undefined;
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => latest.current.handleKey(event);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    if (!connected) return;
    polling.current = true;
    pollQueue();
    const timer = setInterval(pollQueue, QUEUE_POLL_MS);
    return () => {
      polling.current = false;
      clearInterval(timer);
    };
  }, [connected]);

  useEffect(() => {
    if (queueSummary === null || queueSummary.itens === 0) {
      notified.current = false;
      return;
    }
    if (notified.current || !isQueueFinished(queueSummary)) return;
    notified.current = true;
    void refreshListings();
    void notifyQueueFinished(queueSummary);
  }, [queueSummary]);

  let screen;
  if (accessSummary === null) {
    screen = (
      <EntryScreen
        username={username}
        onUsername={setUsername}
        accessFile={accessFile}
        accessFileName={accessFileName}
        canSubmit={canSubmit}
        busy={busy}
        onChooseFile={chooseAccessFile}
        onSubmit={submitAccess}
      />
    );
  } else if (remoteRoot === null) {
    screen = <AccessScreen access={accessSummary} busy={busy} onConnect={connectServer} onForget={forgetAccess} />;
  } else {
    screen = (
      <ConnectedScreen
        access={accessSummary}
        busy={busy}
        canUpload={canUpload}
        canDownload={canDownload}
        local={{
          roots: localRoots,
          dir: localDir,
          entries: localEntries,
          selection: localSelection,
          onOpenParent: openLocalParent,
          onOpenDir: openLocalDir,
          onSelect: (path, additive) => setLocalSelection(toggleSelection(localSelection, path, additive)),
          onUpload: uploadSelected,
        }}
        remote={{
          root: remoteRoot,
          dir: remoteDir,
          breadcrumbs: breadcrumbSegments,
          entries: remoteEntries,
          selection: remoteSelection,
          newFolderOpen,
          newFolderName,
          onOpenDir: openRemoteDir,
          onSelect: (name, additive) => setRemoteSelection(toggleSelection(remoteSelection, name, additive)),
          onOpenNewFolder: () => setNewFolderOpen(true),
          onNewFolderName: setNewFolderName,
          onCreateFolder: createRemoteFolder,
          onCloseNewFolder: closeNewFolder,
          onDownload: downloadSelected,
        }}
        queue={{
          items: queueItems,
          summary: queueSummary,
          policy,
          onPolicy: setPolicy,
          onParallelism: (n) => queueControl('set_parallelism', { n }),
          onPauseAll: () => queueControl('pause_all'),
          onCancelAll: () => queueControl('cancel_all'),
          onClearFinished: () => queueControl('clear_finished'),
          onPauseJob: (id) => queueControl('pause_job', { id }),
          onResumeJob: (id) => queueControl('resume_job', { id }),
          onCancelJob: (id) => queueControl('cancel_job', { id }),
          onResolveConflict: (id, choice) => queueControl('resolve_conflict', { id, policy: choice }),
        }}
      />
    );
  }

  return (
    <main class="app">
      <Header access={accessSummary} connected={connected} busy={busy} macos={macos} onDisconnect={disconnectServer} />
      {error !== null && <ErrorBox key={errorSerial} error={error} />}
      {screen}
    </main>
  );
}
