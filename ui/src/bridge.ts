// The page's only road to the native shell. Everything the page needs of the shell
// (command calls, the open-file dialog, notifications, file drops, the window-drag
// marker) is named here in the page's own terms and mapped onto window.__MIROVEL__.

export interface MirovelShell {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __MIROVEL__?: MirovelShell;
  }
}

export type DragDropKind = 'enter' | 'over' | 'drop' | 'leave';

export interface DragDropEvent {
  type: DragDropKind;
  paths: string[];
  position: { x: number; y: number };
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple: boolean;
  directory: boolean;
  filters: DialogFilter[];
}

export interface NotificationOptions {
  title: string;
  body: string;
}

const DRAG_DROP_EVENT = 'mirovel:drag-drop';

function shell(): MirovelShell | undefined {
  return typeof window === 'undefined' ? undefined : window.__MIROVEL__;
}

/** Calls a native command; rejects with the command's error value. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const native = shell();
  if (!native) return Promise.reject('a ponte com o programa não está disponível');
  return native.invoke(command, args) as Promise<T>;
}

/** Opens the native open-file dialog; answers the chosen path, or null on cancel. */
export async function openFileDialog(options: OpenDialogOptions): Promise<string | null> {
  const chosen = await invoke<unknown>('plugin:dialog|open', { options });
  return typeof chosen === 'string' ? chosen : null;
}

export async function isPermissionGranted(): Promise<boolean> {
  return (await invoke<unknown>('plugin:notification|is_permission_granted')) === true;
}

/** Asks the user for the notification permission; answers "granted" when given. */
export async function requestPermission(): Promise<string> {
  return String(await invoke<unknown>('plugin:notification|request_permission'));
}

export async function sendNotification(options: NotificationOptions): Promise<void> {
  await invoke('plugin:notification|notify', { options });
}

/**
 * Subscribes to the file drag-and-drop events of the page's web view. Answers the
 * function that ends the subscription, or null when there is no shell to listen to.
 */
export function onDragDrop(handler: (event: DragDropEvent) => void): (() => void) | null {
  if (!shell()) return null;
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<Partial<DragDropEvent>>).detail;
    if (!detail || typeof detail.type !== 'string') return;
    handler({
      type: detail.type,
      paths: Array.isArray(detail.paths) ? detail.paths.filter((p): p is string => typeof p === 'string') : [],
      position: detail.position ?? { x: 0, y: 0 },
    });
  };
  window.addEventListener(DRAG_DROP_EVENT, listener);
  return () => window.removeEventListener(DRAG_DROP_EVENT, listener);
}

/** Attributes that make an element move the window when dragged (controls inside excepted). */
export const windowDragMarker = { 'data-mirovel-drag-region': 'deep' } as const;
