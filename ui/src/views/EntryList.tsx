import { formatBytes, formatDateTime } from '../format';
import { FileIcon, FolderIcon } from '../icons';

export interface ListRow {
  key: string;
  name: string;
  isDir: boolean;
  size: number;
  modified: string | null;
}

interface EntryListProps {
  rows: ListRow[];
  selection: ReadonlySet<string>;
  onSelect: (key: string, additive: boolean) => void;
  onOpenFolder: (row: ListRow) => void;
}

/** The listing of one folder, shared by the local and the remote panel. */
export function EntryList({ rows, selection, onSelect, onOpenFolder }: EntryListProps) {
  return (
    <ul class="lista">
      {rows.length === 0 ? (
        <li class="vazio muted">Pasta vazia</li>
      ) : (
        rows.map((row) => (
          <li
            key={row.key}
            class={selection.has(row.key) ? 'sel' : undefined}
            onClick={(event) => onSelect(row.key, event.ctrlKey || event.metaKey)}
            onDblClick={() => {
              if (row.isDir) onOpenFolder(row);
            }}
          >
            <span class="nome">
              {row.isDir ? <FolderIcon /> : <FileIcon />} {row.name}
            </span>
            <span class="tam">{row.isDir ? '' : formatBytes(row.size)}</span>
            <span class="data">{formatDateTime(row.modified)}</span>
          </li>
        ))
      )}
    </ul>
  );
}
