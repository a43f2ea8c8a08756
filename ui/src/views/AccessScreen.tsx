import { formatExpiry } from '../format';
import { DIRECTION_TEXT } from '../texts';
import type { AccessSummary } from '../types';

interface AccessScreenProps {
  access: AccessSummary;
  busy: boolean;
  onConnect: () => void;
  onForget: () => void;
}

export function AccessScreen({ access, busy, onConnect, onForget }: AccessScreenProps) {
  return (
    <section class="center">
      <h1>{access.label}</h1>
      <p class="muted">
        {DIRECTION_TEXT[access.direction]}
        {' · pasta '}
        {access.folder_name}
        {' · '}
        {formatExpiry(access.expires_at)}
      </p>
      <button class="primary" disabled={busy} onClick={onConnect}>
        {busy ? 'Conectando...' : 'Conectar'}
      </button>
      <button class="ghost" disabled={busy} onClick={onForget}>
        Usar outro acesso
      </button>
    </section>
  );
}
