import type { AccessSummary } from '../types';
import { LocalPanel, type LocalPanelProps } from './LocalPanel';
import { RemotePanel, type RemotePanelProps } from './RemotePanel';
import { StatusArea, type StatusAreaProps } from './StatusArea';

interface ConnectedScreenProps {
  access: AccessSummary;
  busy: boolean;
  canUpload: boolean;
  canDownload: boolean;
  local: LocalPanelProps;
  remote: RemotePanelProps;
  queue: StatusAreaProps;
}

export function ConnectedScreen({ access, busy, canUpload, canDownload, local, remote, queue }: ConnectedScreenProps) {
  return (
    <>
      <section class="paineis">
        <LocalPanel {...local} canUpload={canUpload} />
        <RemotePanel
          {...remote}
          folderName={access.folder_name}
          busy={busy}
          canUpload={canUpload}
          canDownload={canDownload}
        />
      </section>
      <StatusArea {...queue} />
    </>
  );
}
