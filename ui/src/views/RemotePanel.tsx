import { Fragment } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import type { RemoteEntry } from '../types';
import { EntryList } from './EntryList';

export interface RemotePanelProps {
  root: string;
  dir: string;
  breadcrumbs: string[];
  entries: RemoteEntry[];
  selection: ReadonlySet<string>;
  newFolderOpen: boolean;
  newFolderName: string;
  onOpenDir: (path: string) => void;
  onSelect: (name: string, additive: boolean) => void;
  onOpenNewFolder: () => void;
  onNewFolderName: (value: string) => void;
  onCreateFolder: () => void;
  onCloseNewFolder: () => void;
  onDownload: () => void;
}

interface RemotePanelContext {
  folderName: string;
  busy: boolean;
  canUpload: boolean;
  canDownload: boolean;
}

export function RemotePanel({ folderName, busy, canUpload, canDownload, ...p }: RemotePanelProps & RemotePanelContext) {
  const count = p.selection.size;
  const newFolderField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (p.newFolderOpen) newFolderField.current?.focus();
  }, [p.newFolderOpen]);

  return (
    <div class="painel">
      <div class="painel-topo">
        <strong>{folderName}</strong>
        {canUpload && !p.newFolderOpen && (
          <button class="ghost pequeno-btn" title="Criar pasta aqui" onClick={p.onOpenNewFolder}>
            + pasta
          </button>
        )}
        <div class="caminho">
          <button class="link" onClick={() => p.onOpenDir(p.root)}>
            início
          </button>
          {p.breadcrumbs.map((segment, index) => (
            <Fragment key={index}>
              {' / '}
              <button class="link" onClick={() => p.onOpenDir(`${p.root}/${p.breadcrumbs.slice(0, index + 1).join('/')}`)}>
                {segment}
              </button>
            </Fragment>
          ))}
        </div>
      </div>
      {p.newFolderOpen && (
        <div class="nova-pasta">
          <input
            ref={newFolderField}
            type="text"
            value={p.newFolderName}
            placeholder="nome da nova pasta"
            onInput={(event) => p.onNewFolderName(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') p.onCreateFolder();
              else if (event.key === 'Escape') p.onCloseNewFolder();
            }}
          />
          <button class="primary" disabled={p.newFolderName.trim() === '' || busy} onClick={p.onCreateFolder}>
            Criar
          </button>
          <button class="ghost" onClick={p.onCloseNewFolder}>
            Cancelar
          </button>
        </div>
      )}
      <EntryList
        rows={p.entries.map((e) => ({ key: e.name, name: e.name, isDir: e.is_dir, size: e.size, modified: e.modified }))}
        selection={p.selection}
        onSelect={p.onSelect}
        onOpenFolder={(row) => p.onOpenDir(`${p.dir}/${row.name}`)}
      />
      <div class="painel-rodape">
        <button class="primary" disabled={!canDownload || count === 0} onClick={p.onDownload}>
          {'← Baixar '}
          {count > 0 ? `(${count})` : ''}
        </button>
        {!canDownload && <span class="muted">Este acesso é somente para enviar</span>}
      </div>
    </div>
  );
}
