import { baseName } from '../format';
import { DriveIcon, FolderIcon } from '../icons';
import type { LocalEntry, LocalRoot } from '../types';
import { EntryList } from './EntryList';

export interface LocalPanelProps {
  roots: LocalRoot[];
  dir: string;
  entries: LocalEntry[];
  selection: ReadonlySet<string>;
  onOpenParent: () => void;
  onOpenDir: (path: string) => void;
  onSelect: (path: string, additive: boolean) => void;
  onUpload: () => void;
}

export function LocalPanel({ canUpload, ...p }: LocalPanelProps & { canUpload: boolean }) {
  const count = p.selection.size;
  return (
    <div class="painel">
      <div class="painel-topo">
        <strong>Meu computador</strong>
        <div class="caminho">
          <button class="link" disabled={p.dir === ''} onClick={p.onOpenParent}>
            ↑ subir
          </button>
          <span class="muted" title={p.dir}>
            {baseName(p.dir) || p.dir}
          </span>
        </div>
      </div>
      <div class="atalhos">
        {p.roots.map((root) => (
          <button
            key={root.path}
            class={p.dir === root.path ? 'atalho ativo' : 'atalho'}
            title={root.path}
            onClick={() => p.onOpenDir(root.path)}
          >
            {root.kind === 'drive' ? <DriveIcon /> : <FolderIcon />} {root.label}
          </button>
        ))}
      </div>
      <EntryList
        rows={p.entries.map((e) => ({ key: e.path, name: e.name, isDir: e.is_dir, size: e.size, modified: e.modified }))}
        selection={p.selection}
        onSelect={p.onSelect}
        onOpenFolder={(row) => p.onOpenDir(row.key)}
      />
      <div class="painel-rodape">
        <button class="primary" disabled={!canUpload || count === 0} onClick={p.onUpload}>
          {'Enviar '}
          {count > 0 ? `(${count})` : ''}
          {' →'}
        </button>
        {!canUpload && <span class="muted">Este acesso é somente para baixar</span>}
      </div>
    </div>
  );
}
