import { act, fireEvent, screen } from '@testing-library/preact';
import { vi } from 'vitest';
import type { AccessSummary, JobView, LocalEntry, LocalRoot, QueueSnapshot, QueueSummary, RemoteEntry } from '../types';
import { dropFiles, type Handler } from './fakeShell';

export const NOW = Date.parse('2025-03-10T12:00:00Z');

export const ACCESS: AccessSummary = {
  share_id: 'sh-1',
  label: 'Projeto Aurora',
  folder_name: 'entregas',
  direction: 'both',
  expires_at: '2025-03-12T12:00:00Z',
};

export const REMOTE_ROOT = '/srv/in';

export const REMOTE: Record<string, RemoteEntry[]> = {
  '/srv/in': [
    { name: 'fotos', is_dir: true, size: 4096, modified: '2025-03-01T10:00:00Z' },
    { name: 'a.txt', is_dir: false, size: 1280, modified: '2025-03-02T10:00:00Z' },
    { name: 'b.bin', is_dir: false, size: 2048, modified: null },
  ],
  '/srv/in/fotos': [{ name: 'x.jpg', is_dir: false, size: 10, modified: null }],
};

export const ROOTS: LocalRoot[] = [
  { label: 'backup', path: '/Volumes/backup', kind: 'drive' },
  { label: 'ana', path: '/home/ana', kind: 'folder' },
  { label: 'Documentos', path: '/home/ana/Documents', kind: 'folder' },
];

const localEntry = (dir: string, name: string, is_dir: boolean, size = 0): LocalEntry => ({
  name,
  path: `${dir}/${name}`,
  is_dir,
  size,
  modified: is_dir ? null : '2025-03-03T09:30:00+00:00',
});

export const LOCAL: Record<string, LocalEntry[]> = {
  '/home/ana': [
    localEntry('/home/ana', 'docs', true),
    localEntry('/home/ana', 'one.txt', false, 1),
    localEntry('/home/ana', 'two.txt', false, 2),
    localEntry('/home/ana', 'three.txt', false, 3),
  ],
  '/home/ana/docs': [localEntry('/home/ana/docs', 'inner.pdf', false, 1024)],
  '/home': [localEntry('/home', 'ana', true)],
  '/home/ana/Documents': [],
};

export function summaryOf(over: Partial<QueueSummary> = {}): QueueSummary {
  return {
    itens: 0,
    concluidos: 0,
    ativos: 0,
    falhas: 0,
    bytes_total: 0,
    bytes_feitos: 0,
    velocidade_total: 0,
    eta: null,
    paralelismo: 4,
    ...over,
  };
}

export function job(over: Partial<JobView> & { id: number }): JobView {
  return {
    kind: 'envio',
    nome: `f${over.id}.bin`,
    origem: `/home/ana/f${over.id}.bin`,
    destino: `/srv/in/f${over.id}.bin`,
    tamanho: 1024,
    transferido: 0,
    estado: { tipo: 'aguardando' },
    velocidade: 0,
    eta: null,
    sha256: null,
    decorrido: null,
    ...over,
  };
}

export function snapshot(itens: JobView[] = [], over: Partial<QueueSummary> = {}): QueueSnapshot {
  return { itens, resumo: summaryOf({ itens: itens.length, ...over }) };
}

/** The handlers of a well-behaved program; tests replace the ones they need. */
export function programHandlers(): Record<string, Handler> {
  return {
    'plugin:dialog|open': () => '/home/ana/acesso.zantra',
    'plugin:notification|is_permission_granted': () => true,
    'plugin:notification|request_permission': () => 'granted',
    'plugin:notification|notify': () => null,
    open_access: () => ACCESS,
    connect: () => REMOTE_ROOT,
    disconnect: () => null,
    list_dir: ({ path }) => REMOTE[path as string] ?? [],
    create_remote_dir: () => null,
    local_roots: () => ROOTS,
    list_local: ({ path }) => LOCAL[path as string] ?? [],
    local_parent: ({ path }) => (path as string).replace(/\/[^/]*$/, ''),
    queue: () => snapshot(),
    enqueue_uploads: ({ paths }) => (paths as string[]).length,
    enqueue_downloads: ({ items }) => (items as unknown[]).length,
    pause_job: () => null,
    resume_job: () => null,
    cancel_job: () => null,
    resolve_conflict: () => null,
    pause_all: () => null,
    cancel_all: () => null,
    clear_finished: () => null,
    set_parallelism: () => null,
  };
}

/** Lets every pending answer, redraw and effect run; the polling timer stays where it is. */
export async function settle() {
  for (let i = 0; i < 6; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
  }
}

export async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle();
}

export async function drop(paths: string[], type: 'enter' | 'over' | 'drop' | 'leave' = 'drop') {
  await act(() => dropFiles(paths, type));
  await settle();
}

export const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

export async function click(element: Element, init: MouseEventInit = {}) {
  fireEvent.click(element, init);
  await settle();
}

export function typeInto(field: Element, value: string) {
  fireEvent.input(field, { target: { value } });
}

/** From the entry screen to the access screen. */
export async function openAccess() {
  typeInto(screen.getByPlaceholderText('tx_...'), 'ana');
  await drop(['/home/ana/acesso.zantra']);
  await click(button('Acessar'));
}

/** From the entry screen to the connected screen. */
export async function openAndConnect() {
  await openAccess();
  await click(button('Conectar'));
}

export const row = (name: string) => screen.getByText(name).closest('li') as HTMLLIElement;
