import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, isPermissionGranted, onDragDrop, openFileDialog, requestPermission, sendNotification } from './bridge';
import { dropFiles, installShell, removeShell } from './test/fakeShell';

afterEach(removeShell);

describe('bridge', () => {
  it('sends commands with an empty object when they take no arguments', async () => {
    const shell = installShell({ queue: () => ({ itens: [] }) });
    await expect(invoke('queue')).resolves.toEqual({ itens: [] });
    expect(shell.calls).toEqual([{ name: 'queue', args: {} }]);
  });

  it('passes the command error through unchanged', async () => {
    installShell({
      connect: () => {
        throw { detail: 'd', message: 'm' };
      },
    });
    await expect(invoke('connect')).rejects.toEqual({ detail: 'd', message: 'm' });
  });

  it('rejects every call when there is no shell', async () => {
    removeShell();
    await expect(invoke('queue')).rejects.toBeTypeOf('string');
  });

  it('maps the dialog and the notifications onto the shell operations', async () => {
    const shell = installShell({
      'plugin:dialog|open': () => null,
      'plugin:notification|is_permission_granted': () => false,
      'plugin:notification|request_permission': () => 'granted',
      'plugin:notification|notify': () => null,
    });
    const options = { multiple: false, directory: false, filters: [{ name: 'X', extensions: ['zantra'] }] };
    await expect(openFileDialog(options)).resolves.toBeNull();
    await expect(isPermissionGranted()).resolves.toBe(false);
    await expect(requestPermission()).resolves.toBe('granted');
    await sendNotification({ title: 't', body: 'b' });
    expect(shell.calls).toEqual([
      { name: 'plugin:dialog|open', args: { options } },
      { name: 'plugin:notification|is_permission_granted', args: {} },
      { name: 'plugin:notification|request_permission', args: {} },
      { name: 'plugin:notification|notify', args: { options: { title: 't', body: 'b' } } },
    ]);
  });

  it('delivers drag-drop events until unsubscribed, and not at all without a shell', () => {
    removeShell();
    expect(onDragDrop(() => {})).toBeNull();

    installShell({});
    const handler = vi.fn();
    const unsubscribe = onDragDrop(handler)!;
    dropFiles(['/a', '/b']);
    dropFiles([], 'leave');
    unsubscribe();
    dropFiles(['/c']);
    expect(handler.mock.calls.map(([e]) => [e.type, e.paths])).toEqual([
      ['drop', ['/a', '/b']],
      ['leave', []],
    ]);
  });
});
