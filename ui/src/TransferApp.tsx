import { useAccess } from './state/useAccess';
import { useLocalPanel } from './state/useLocalPanel';
import { useNewFolder } from './state/useNewFolder';
import { usePageStatus } from './state/usePageStatus';
import { useQueue } from './state/useQueue';
import { useRemotePanel } from './state/useRemotePanel';
import { useWindowEvents } from './state/useWindowEvents';
import { AccessScreen } from './views/AccessScreen';
import { ConnectedScreen } from './views/ConnectedScreen';
import { EntryScreen } from './views/EntryScreen';
import { ErrorBox } from './views/ErrorBox';
import { Header } from './views/Header';

export { QUEUE_POLL_MS } from './state/useQueue';

export function TransferApp({ macos = false }: { macos?: boolean }) {
  const status = usePageStatus();
  const remote = useRemotePanel(status);
  const local = useLocalPanel(status);
  const access = useAccess(status, remote.forgetServer);
  const newFolder = useNewFolder(status, remote.dir, remote.openDir);
  const queue = useQueue(remote.connected, () => void refreshListings());
  useWindowEvents({ onDroppedPaths: takeDroppedPaths, onRefreshKey: refreshIfConnected });

  async function refreshListings() {
    await remote.refresh();
    await local.refresh();
  }

  function refreshIfConnected() {
    if (remote.connected) void refreshListings();
  }

  async function connectServer() {
    const startFolder = await remote.connect();
    if (startFolder === null) return;
    // A start folder that cannot be listed keeps its error on screen, but the local side
    // is still listed: the shortcuts and "subir" stay usable while connected.
    const remoteListed = await remote.openDir(startFolder);
    await local.openStartFolder({ keepError: !remoteListed });
  }

  function uploadSelected() {
    if (local.selection.size === 0) return;
    void status.runBusy(() => queue.enqueueUploads([...local.selection], remote.dir), local.clearSelection);
  }

  function downloadSelected() {
    const downloads = remote.selectedItems();
    if (downloads.length === 0) return;
    void status.runBusy(() => queue.enqueueDownloads(downloads, local.dir), remote.clearSelection);
  }

  /** While connected a drop uploads into the remote folder; before that it picks the access file. */
  function takeDroppedPaths(paths: string[]) {
    if (!remote.connected) {
      access.takeDroppedPaths(paths);
      return;
    }
    if (!access.canUpload || paths.length === 0) return;
    queue.enqueueUploads(paths, remote.dir).catch(status.showError);
  }

  let screen;
  if (access.summary === null) {
    screen = (
      <EntryScreen
        username={access.username}
        onUsername={access.setUsername}
        accessFile={access.file}
        accessFileName={access.fileName}
        canSubmit={access.canSubmit}
        busy={status.busy}
        onChooseFile={access.chooseFile}
        onSubmit={access.submit}
      />
    );
  } else if (remote.root === null) {
    screen = (
      <AccessScreen access={access.summary} busy={status.busy} onConnect={connectServer} onForget={access.forget} />
    );
  } else {
    screen = (
      <ConnectedScreen
        access={access.summary}
        busy={status.busy}
        canUpload={access.canUpload}
        canDownload={access.canDownload}
        local={{
          roots: local.roots,
          dir: local.dir,
          entries: local.entries,
          selection: local.selection,
          onOpenParent: local.openParent,
          onOpenDir: local.openDir,
          onSelect: local.select,
          onUpload: uploadSelected,
        }}
        remote={{
          root: remote.root,
          dir: remote.dir,
          breadcrumbs: remote.breadcrumbs,
          entries: remote.entries,
          selection: remote.selection,
          newFolderOpen: newFolder.isOpen,
          newFolderName: newFolder.name,
          onOpenDir: remote.openDir,
          onSelect: remote.select,
          onOpenNewFolder: newFolder.open,
          onNewFolderName: newFolder.setName,
          onCreateFolder: newFolder.create,
          onCloseNewFolder: newFolder.close,
          onDownload: downloadSelected,
        }}
        queue={{
          items: queue.items,
          summary: queue.summary,
          policy: queue.policy,
          onPolicy: queue.setPolicy,
          onParallelism: queue.setParallelism,
          onPauseAll: queue.pauseAll,
          onCancelAll: queue.cancelAll,
          onClearFinished: queue.clearFinished,
          onPauseJob: queue.pauseJob,
          onResumeJob: queue.resumeJob,
          onCancelJob: queue.cancelJob,
          onResolveConflict: queue.resolveConflict,
        }}
      />
    );
  }

  return (
    <main class="app">
      <Header
        access={access.summary}
        connected={remote.connected}
        busy={status.busy}
        macos={macos}
        onDisconnect={() => remote.disconnect(queue.stop)}
      />
      {status.error !== null && <ErrorBox key={status.errorSerial} error={status.error} />}
      {screen}
    </main>
  );
}
