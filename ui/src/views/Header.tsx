import { windowDragMarker } from '../bridge';
import { formatExpiry } from '../format';
import { DIRECTION_TEXT } from '../texts';
import type { AccessSummary } from '../types';
import { Logo } from './Logo';

interface HeaderProps {
  access: AccessSummary | null;
  connected: boolean;
  busy: boolean;
  macos: boolean;
  onDisconnect: () => void;
}

export function Header({ access, connected, busy, macos, onDisconnect }: HeaderProps) {
  return (
    <header class="top" {...(macos ? windowDragMarker : {})}>
      <span class="marca">
        <Logo />
        <span class="produto">Transfer</span>
      </span>
      {access !== null && (
        <span class="acesso">
          <strong>{access.label}</strong>
          <span class="muted">
            {' · '}
            {DIRECTION_TEXT[access.direction]}
            {' · '}
            {formatExpiry(access.expires_at)}
          </span>
        </span>
      )}
      {connected && (
        <button class="ghost" disabled={busy} onClick={onDisconnect}>
          Desconectar
        </button>
      )}
    </header>
  );
}
