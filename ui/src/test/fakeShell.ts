import { vi } from 'vitest';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

/** Puts a scripted native shell under the page; a handler may return a value, a promise, or throw. */
export function installShell(handlers: Record<string, Handler>) {
  const calls: Call[] = [];
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push({ name, args });
    const handler = handlers[name];
    if (!handler) throw `Command ${name} not found`;
    return handler(args);
  });
  window.__MIROVEL__ = { invoke };
  return {
    handlers,
    calls,
    callsOf: (name: string) => calls.filter((c) => c.name === name).map((c) => c.args),
    clear: () => {
      calls.length = 0;
    },
  };
}

export function removeShell() {
  delete window.__MIROVEL__;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function dropFiles(paths: string[], type: 'enter' | 'over' | 'drop' | 'leave' = 'drop') {
  window.dispatchEvent(new CustomEvent('mirovel:drag-drop', { detail: { type, paths, position: { x: 10, y: 10 } } }));
}
