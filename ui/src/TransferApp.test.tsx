import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QUEUE_POLL_MS, TransferApp } from './TransferApp';
import { deferred, installShell, removeShell } from './test/fakeShell';
import {
  ACCESS,
  NOW,
  REMOTE,
  advance,
  button,
  click,
  drop,
  job,
  openAccess,
  openAndConnect,
  programHandlers,
  settle,
  snapshot,
  typeInto,
} from './test/pageHarness';

let shell: ReturnType<typeof installShell>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  shell = installShell(programHandlers());
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeShell();
});

const panels = () => document.querySelectorAll<HTMLElement>('.painel');
const localPanel = () => within(panels()[0]);
const remotePanel = () => within(panels()[1]);
const localRow = (name: string) => localPanel().getByText(name).closest('li') as HTMLLIElement;
const remoteRow = (name: string) => remotePanel().getByText(name).closest('li') as HTMLLIElement;
const errorBox = () => document.querySelector('.error[role="alert"]');
const userField = () => screen.getByPlaceholderText('tx_...');

describe('entry screen', () => {
  it('starts with the brand alone and submits only with a file and a non-blank user name', async () => {
    render(<TransferApp />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Acessar material');
    expect(document.querySelector('.acesso')).toBeNull();
    expect(screen.queryByText('Desconectar')).toBeNull();
    expect(screen.getAllByAltText('Mirovel')).toHaveLength(2);
    expect(shell.calls).toEqual([]);

    typeInto(userField(), '  ana  ');
    await settle();
    expect(button('Acessar').disabled).toBe(true);
    fireEvent.keyDown(userField(), { key: 'Enter' });
    await settle();
    expect(shell.callsOf('open_access')).toEqual([]);

    await drop(['/home/ana/acesso.zantra']);
    typeInto(userField(), '   ');
    await settle();
    expect(button('Acessar').disabled).toBe(true);

    typeInto(userField(), '  ana  ');
    await settle();
    expect(button('Acessar').disabled).toBe(false);
    fireEvent.keyDown(userField(), { key: 'Enter' });
    await settle();
    expect(shell.callsOf('open_access')).toEqual([{ path: '/home/ana/acesso.zantra', username: '  ana  ' }]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Projeto Aurora');
  });

  it('opens the dialog from the drop zone by click, Enter or Space and shows the chosen name', async () => {
    const answers: (string | null)[] = ['/x/primeiro.zantra', null, 'C:\\acessos\\segundo.zantra'];
    shell.handlers['plugin:dialog|open'] = () => answers.shift();
    render(<TransferApp />);
    const zone = () => screen.getByRole('button', { name: /Arraste|clique para trocar/ });
    expect(zone().textContent).toBe('Arraste o arquivo de acesso aquiou clique para procurar (.zantra)');

    await click(zone());
    expect(zone().className).toBe('dropzone cheia');
    expect(zone().textContent).toBe('primeiro.zantraclique para trocar');
    fireEvent.keyDown(zone(), { key: 'Enter' });
    await settle();
    expect(zone().textContent).toBe('primeiro.zantraclique para trocar');
    fireEvent.keyDown(zone(), { key: ' ' });
    await settle();
    expect(zone().textContent).toBe('segundo.zantraclique para trocar');
    expect(shell.callsOf('plugin:dialog|open')).toEqual(
      Array(3).fill({
        options: {
          multiple: false,
          directory: false,
          filters: [{ name: 'Acesso Mirovel Transfer', extensions: ['zantra'] }],
        },
      }),
    );
  });

  it('shows a failure with its detail, busy texts while waiting, and clears the box on the next call', async () => {
    const first = deferred();
    shell.handlers.open_access = () => first.promise;
    render(<TransferApp />);
    await openAccess();
    expect(button('Abrindo...').disabled).toBe(true);
    await act(() => first.reject({ detail: 'valid-before: 2020', message: 'Este acesso expirou.' }));
    await settle();

    expect(errorBox()?.querySelector('p')?.textContent).toBe('Este acesso expirou.');
    expect(errorBox()?.querySelector('details')?.open).toBe(false);
    expect(errorBox()?.querySelector('summary')?.textContent).toBe('Detalhes técnicos');
    expect(errorBox()?.querySelector('code')?.textContent).toBe('valid-before: 2020');
    expect(button('Acessar').disabled).toBe(false);

    shell.handlers.open_access = () => ACCESS;
    await click(button('Acessar'));
    expect(errorBox()).toBeNull();
  });

  it.each([
    ['takes the first access file in any letter case', ['/a/notas.txt', '/a/B.ZANTRA', '/a/c.zantra'], '/a/B.ZANTRA', null],
    ['refuses other files with their paths as detail', ['/a/notas.txt', '/a/foto.jpg'], null, '/a/notas.txt, /a/foto.jpg'],
    ['does nothing for a drop without paths', [], null, null],
  ])('a drop while not connected %s', async (_name, paths, accessFile, errorDetail) => {
    shell.handlers['plugin:dialog|open'] = () => null;
    render(<TransferApp />);
    await drop(['/a/x.zantra'], 'enter');
    await drop(['/a/x.zantra'], 'over');
    await drop(paths);
    const zone = document.querySelector('.dropzone')!;
    expect(zone.textContent?.startsWith(accessFile ? accessFile.split('/').pop()! : 'Arraste')).toBe(true);
    if (errorDetail === null) expect(errorBox()).toBeNull();
    else {
      expect(errorBox()?.querySelector('p')?.textContent).toBe(
        'Esse não é um arquivo de acesso. Procure o arquivo com final .zantra.',
      );
      expect(errorBox()?.querySelector('code')?.textContent).toBe(errorDetail);
      await drop(['/a/certo.zantra']);
      expect(errorBox()).toBeNull();
    }
  });
});

describe('error box', () => {
  const openDisclosure = () => {
    errorBox()!.querySelector('details')!.open = true;
  };
  const disclosureOf = (detail: string) => {
    expect(errorBox()?.querySelector('code')?.textContent).toBe(detail);
    return errorBox()!.querySelector('details')!.open;
  };

  it('shows every new error with its details closed, even when no call cleared the box between', async () => {
    render(<TransferApp />);
    await drop(['/a/notas.txt']);
    openDisclosure();
    await drop(['/a/foto.jpg']);
    expect(disclosureOf('/a/foto.jpg')).toBe(false);
    openDisclosure();
    await drop(['/a/foto.jpg']);
    expect(disclosureOf('/a/foto.jpg')).toBe(false);

    shell.handlers.list_local = () => {
      throw { detail: 'EACCES', message: 'Não foi possível abrir a pasta.' };
    };
    shell.handlers.enqueue_uploads = () => {
      throw { detail: 'disk full', message: 'Não foi possível enviar.' };
    };
    await openAndConnect();
    openDisclosure();
    await drop(['/tmp/z.iso']);
    expect(disclosureOf('disk full')).toBe(false);
  });
});

describe('access screen', () => {
  it('shows the access line and forgets the access and the file, keeping the user name', async () => {
    render(<TransferApp />);
    await openAccess();
    expect(document.querySelector('.acesso')?.textContent).toBe(
      'Projeto Aurora · Você pode enviar e baixar arquivos · expira em 2 dias',
    );
    expect(document.querySelector('section.center p')?.textContent).toBe(
      'Você pode enviar e baixar arquivos · pasta entregas · expira em 2 dias',
    );

    await drop(['/a/outro.zantra']);
    await click(button('Usar outro acesso'));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Acessar material');
    expect((userField() as HTMLInputElement).value).toBe('ana');
    expect(document.querySelector('.dropzone')?.className).toBe('dropzone');
  });

  it('connects, lists the start folder, the roots and the first folder root', async () => {
    const connecting = deferred<string>();
    shell.handlers.connect = () => connecting.promise;
    render(<TransferApp />);
    await openAccess();
    await click(button('Conectar'));
    expect(button('Conectando...').disabled).toBe(true);
    expect(button('Usar outro acesso').disabled).toBe(true);

    await act(() => connecting.resolve('/srv/in'));
    await settle();
    expect(shell.calls.map((c) => c.name).filter((n) => n !== 'queue')).toEqual([
      'open_access',
      'connect',
      'list_dir',
      'local_roots',
      'list_local',
    ]);
    expect(shell.callsOf('list_dir')).toEqual([{ path: '/srv/in' }]);
    expect(shell.callsOf('list_local')).toEqual([{ path: '/home/ana' }]);
    expect(remoteRow('a.txt')).toBeTruthy();
    expect(localRow('one.txt')).toBeTruthy();
    expect(document.querySelector('.atalho[title="/home/ana"]')?.className).toBe('atalho ativo');
    expect(document.querySelector('.atalho[title="/Volumes/backup"]')?.className).toBe('atalho');
  });

  it('stays on the access screen when connect answers an empty text', async () => {
    shell.handlers.connect = () => '';
    render(<TransferApp />);
    await openAccess();
    await click(button('Conectar'));
    expect(button('Conectar')).toBeTruthy();
    expect(shell.callsOf('list_dir')).toEqual([]);
    expect(shell.callsOf('queue')).toEqual([]);
  });

  it('lists the local side and keeps the error when the start folder cannot be listed', async () => {
    shell.handlers.list_dir = () => {
      throw { detail: 'no such file', message: 'Erro no servidor.' };
    };
    render(<TransferApp />);
    await openAndConnect();
    expect(errorBox()?.querySelector('p')?.textContent).toBe('Erro no servidor.');
    expect(screen.getByText('Desconectar')).toBeTruthy();
    expect(document.querySelectorAll('.atalho')).toHaveLength(3);
    expect(localRow('one.txt')).toBeTruthy();
    expect(button('↑ subir').disabled).toBe(false);
    expect(remotePanel().getByText('Pasta vazia')).toBeTruthy();

    // Once the server answers again, "início" brings the remote side back.
    shell.handlers.list_dir = programHandlers().list_dir;
    await click(remotePanel().getByText('início'));
    expect(remoteRow('a.txt')).toBeTruthy();
    expect(errorBox()).toBeNull();
  });

  it('shows a failure of the local listing and ends quietly when the roots cannot be read', async () => {
    shell.handlers.list_local = () => {
      throw { detail: 'EACCES', message: 'Não foi possível abrir "/home/ana".' };
    };
    render(<TransferApp />);
    await openAndConnect();
    expect(errorBox()?.querySelector('p')?.textContent).toBe('Não foi possível abrir "/home/ana".');
    expect(remoteRow('a.txt')).toBeTruthy();

    cleanup();
    shell.handlers.local_roots = () => {
      throw 'boom';
    };
    render(<TransferApp />);
    await openAndConnect();
    expect(errorBox()).toBeNull();
    expect(document.querySelectorAll('.atalho')).toHaveLength(0);
  });
});

describe('connected screen', () => {
  it('polls at once and every 500 ms, and stops after disconnecting', async () => {
    render(<TransferApp />);
    await openAndConnect();
    expect(shell.callsOf('queue')).toHaveLength(1);
    await advance(QUEUE_POLL_MS * 3);
    expect(shell.callsOf('queue')).toHaveLength(4);

    await click(button('Desconectar'));
    expect(button('Conectar')).toBeTruthy();
    await advance(QUEUE_POLL_MS * 4);
    expect(shell.callsOf('queue')).toHaveLength(4);
  });

  it('does not redraw a poll that answers after the disconnect', async () => {
    render(<TransferApp />);
    await openAndConnect();
    const late = deferred();
    shell.handlers.queue = () => late.promise;
    await advance(QUEUE_POLL_MS);
    await click(button('Desconectar'));
    await act(() => late.resolve(snapshot([job({ id: 0, estado: { tipo: 'concluido' } })], { concluidos: 1 })));
    await settle();
    expect(shell.callsOf('plugin:notification|notify')).toEqual([]);
  });

  it('disables exactly the busy controls while a listing runs', async () => {
    render(<TransferApp />);
    await openAndConnect();
    await click(remotePanel().getByText('+ pasta'));
    typeInto(remotePanel().getByPlaceholderText('nome da nova pasta'), 'nova');
    await click(localRow('one.txt'));
    await click(remoteRow('a.txt'));
    const listing = deferred();
    shell.handlers.list_dir = () => listing.promise;
    await click(remotePanel().getByText('início'));

    const disabled = screen
      .getAllByRole('button')
      .filter((b) => (b as HTMLButtonElement).disabled)
      .map((b) => b.textContent);
    expect(disabled).toEqual(['Desconectar', 'Criar']);
    await act(() => listing.resolve(REMOTE['/srv/in']));
    await settle();
    expect(button('Desconectar').disabled).toBe(false);
  });

  it('selects with plain clicks alone and with Ctrl or Cmd additively', async () => {
    render(<TransferApp />);
    await openAndConnect();
    const selected = () => [...document.querySelectorAll('.painel')[0].querySelectorAll('li.sel .nome')].map((n) => n.textContent?.trim());
    await click(localRow('one.txt'));
    await click(localRow('one.txt'));
    expect(selected()).toEqual(['one.txt']);
    await click(localRow('two.txt'), { ctrlKey: true });
    await click(localRow('three.txt'), { metaKey: true });
    expect(selected()).toEqual(['one.txt', 'two.txt', 'three.txt']);
    await click(localRow('two.txt'), { ctrlKey: true });
    expect(selected()).toEqual(['one.txt', 'three.txt']);
    await click(localRow('two.txt'));
    expect(selected()).toEqual(['two.txt']);
  });

  it('uploads local paths in the order selected and downloads remote items in listing order', async () => {
    render(<TransferApp />);
    await openAndConnect();
    expect(localPanel().getByRole('button', { name: /Enviar/ }).textContent).toBe('Enviar  →');
    await click(localRow('three.txt'));
    await click(localRow('one.txt'), { ctrlKey: true });
    await click(localRow('docs'), { ctrlKey: true });
    const send = localPanel().getByRole('button', { name: /Enviar/ });
    expect(send.textContent).toBe('Enviar (3) →');
    fireEvent.change(screen.getByDisplayValue('perguntar'), { target: { value: 'pular' } });
    shell.clear();
    await click(send);
    expect(shell.calls.map((c) => c.name)).toEqual(['enqueue_uploads', 'queue']);
    expect(shell.callsOf('enqueue_uploads')).toEqual([
      { paths: ['/home/ana/three.txt', '/home/ana/one.txt', '/home/ana/docs'], remoteDir: '/srv/in', policy: 'pular' },
    ]);
    expect(document.querySelectorAll('.painel')[0].querySelectorAll('li.sel')).toHaveLength(0);

    await click(remoteRow('b.bin'));
    await click(remoteRow('fotos'), { ctrlKey: true });
    await click(remoteRow('a.txt'), { ctrlKey: true });
    const fetch = remotePanel().getByRole('button', { name: /Baixar/ });
    expect(fetch.textContent).toBe('← Baixar (3)');
    shell.clear();
    await click(fetch);
    expect(shell.calls.map((c) => c.name)).toEqual(['enqueue_downloads', 'queue']);
    expect(shell.callsOf('enqueue_downloads')).toEqual([
      {
        items: [
          { path: '/srv/in/fotos', is_dir: true, size: 4096 },
          { path: '/srv/in/a.txt', is_dir: false, size: 1280 },
          { path: '/srv/in/b.bin', is_dir: false, size: 2048 },
        ],
        localDir: '/home/ana',
        policy: 'pular',
      },
    ]);
    expect(fetch.textContent).toBe('← Baixar ');
  });

  it('keeps a selection whose remote entry vanished in the count but not in the items', async () => {
    render(<TransferApp />);
    await openAndConnect();
    await click(remoteRow('a.txt'));
    await click(remoteRow('b.bin'), { ctrlKey: true });
    shell.handlers.list_dir = () => REMOTE['/srv/in'].filter((e) => e.name !== 'a.txt');
    fireEvent.keyDown(window, { key: 'F5' });
    await settle();
    const fetch = remotePanel().getByRole('button', { name: /Baixar/ });
    expect(fetch.textContent).toBe('← Baixar (2)');
    await click(fetch);
    expect(shell.callsOf('enqueue_downloads')[0].items).toEqual([{ path: '/srv/in/b.bin', is_dir: false, size: 2048 }]);
  });

  it('drops a refreshed listing that answers after the panel moved to another folder', async () => {
    render(<TransferApp />);
    await openAndConnect();
    const stale = deferred();
    shell.handlers.list_dir = () => stale.promise;
    fireEvent.keyDown(window, { key: 'F5' });
    await settle();
    shell.handlers.list_dir = ({ path }) => REMOTE[path as string] ?? [];
    fireEvent.dblClick(remoteRow('fotos'));
    await settle();
    await act(() => stale.resolve(REMOTE['/srv/in']));
    await settle();
    expect(remoteRow('x.jpg')).toBeTruthy();
    expect(remotePanel().queryByText('a.txt')).toBeNull();
  });

  it('browses folders on both sides', async () => {
    shell.handlers.connect = () => '/';
    shell.handlers.list_dir = ({ path }) =>
      path === '/' ? [{ name: 'srv', is_dir: true, size: 0, modified: null }] : (REMOTE[path as string] ?? []);
    render(<TransferApp />);
    await openAndConnect();

    fireEvent.dblClick(remoteRow('srv'));
    await settle();
    expect(shell.callsOf('list_dir').at(-1)).toEqual({ path: '//srv' });

    fireEvent.dblClick(localRow('one.txt'));
    fireEvent.dblClick(localRow('docs'));
    await settle();
    expect(shell.callsOf('list_local').slice(1)).toEqual([{ path: '/home/ana/docs' }]);
    expect(localRow('inner.pdf')).toBeTruthy();
    expect(localPanel().getByTitle('/home/ana/docs').textContent).toBe('docs');

    await click(localPanel().getByText('↑ subir'));
    expect(shell.callsOf('local_parent')).toEqual([{ path: '/home/ana/docs' }]);
    expect(localRow('one.txt')).toBeTruthy();

    for (const answer of [null, '']) {
      shell.handlers.local_parent = () => answer;
      shell.clear();
      await click(localPanel().getByText('↑ subir'));
      expect(shell.callsOf('list_local')).toEqual([]);
    }

    await click(localPanel().getByTitle('/Volumes/backup'));
    expect(shell.callsOf('list_local')).toEqual([{ path: '/Volumes/backup' }]);
    expect(localPanel().getByText('Pasta vazia').className).toBe('vazio muted');
  });

  it('shows breadcrumbs below the start folder and opens each segment', async () => {
    shell.handlers.list_dir = () => [{ name: 'c', is_dir: true, size: 0, modified: null }];
    render(<TransferApp />);
    await openAndConnect();
    const folderRow = () => document.querySelectorAll('.painel')[1].querySelector('.lista li')!;
    fireEvent.dblClick(folderRow());
    await settle();
    fireEvent.dblClick(folderRow());
    await settle();
    const path = document.querySelectorAll('.painel')[1].querySelector('.caminho')!;
    expect(path.textContent).toBe('início / c / c');
    shell.clear();
    await click(within(path as HTMLElement).getAllByText('c')[0]);
    await click(within(path as HTMLElement).getByText('início'));
    expect(shell.callsOf('list_dir')).toEqual([{ path: '/srv/in/c' }, { path: '/srv/in' }]);
  });

  it('creates a remote folder with the trimmed name and lists the folder again', async () => {
    render(<TransferApp />);
    await openAndConnect();
    await click(remoteRow('a.txt'));
    await click(remotePanel().getByTitle('Criar pasta aqui'));
    const field = remotePanel().getByPlaceholderText('nome da nova pasta');
    expect(document.activeElement).toBe(field);
    expect(remotePanel().queryByText('+ pasta')).toBeNull();

    typeInto(field, '   ');
    await settle();
    expect(button('Criar').disabled).toBe(true);
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(shell.callsOf('create_remote_dir')).toEqual([]);

    shell.handlers.create_remote_dir = () => {
      throw { detail: 'permission denied', message: 'Não foi possível criar a pasta.' };
    };
    typeInto(field, '  Nova Pasta ');
    await settle();
    await click(button('Criar'));
    expect(errorBox()?.querySelector('p')?.textContent).toBe('Não foi possível criar a pasta.');
    expect((remotePanel().getByPlaceholderText('nome da nova pasta') as HTMLInputElement).value).toBe('  Nova Pasta ');

    shell.handlers.create_remote_dir = () => null;
    shell.clear();
    fireEvent.keyDown(remotePanel().getByPlaceholderText('nome da nova pasta'), { key: 'Enter' });
    await settle();
    expect(shell.calls.map((c) => [c.name, c.args])).toEqual([
      ['create_remote_dir', { path: '/srv/in/Nova Pasta' }],
      ['list_dir', { path: '/srv/in' }],
    ]);
    expect(remotePanel().queryByPlaceholderText('nome da nova pasta')).toBeNull();
    expect(remoteRow('a.txt').className).toBe('');

    await click(remotePanel().getByText('+ pasta'));
    typeInto(remotePanel().getByPlaceholderText('nome da nova pasta'), 'x');
    fireEvent.keyDown(remotePanel().getByPlaceholderText('nome da nova pasta'), { key: 'Escape' });
    await settle();
    await click(remotePanel().getByText('+ pasta'));
    expect((remotePanel().getByPlaceholderText('nome da nova pasta') as HTMLInputElement).value).toBe('');
  });

  it.each([
    ['download', 'Este acesso é somente para baixar', /Enviar/],
    ['upload', 'Este acesso é somente para enviar', /Baixar/],
  ] as const)('with a %s-only access the other way is closed', async (direction, note, closed) => {
    shell.handlers.open_access = () => ({ ...ACCESS, direction });
    render(<TransferApp />);
    await openAndConnect();
    expect(screen.getByText(note)).toBeTruthy();
    await click(localRow('one.txt'));
    await click(remoteRow('a.txt'));
    expect(button(closed).disabled).toBe(true);
    expect(remotePanel().queryByText('+ pasta') === null).toBe(direction === 'download');
  });

  it('uploads dropped files while connected, and ignores them with a download-only access', async () => {
    render(<TransferApp />);
    await openAndConnect();
    shell.clear();
    await drop(['/tmp/z.iso', '/tmp/a.iso']);
    expect(shell.calls.map((c) => c.name)).toEqual(['enqueue_uploads', 'queue']);
    expect(shell.callsOf('enqueue_uploads')).toEqual([
      { paths: ['/tmp/z.iso', '/tmp/a.iso'], remoteDir: '/srv/in', policy: 'perguntar' },
    ]);
    await drop([]);
    expect(shell.callsOf('enqueue_uploads')).toHaveLength(1);

    shell.handlers.enqueue_uploads = () => {
      throw { detail: '0 caminho(s) recebidos', message: 'Nada para enviar.' };
    };
    await drop(['/tmp/vazia']);
    expect(errorBox()?.querySelector('p')?.textContent).toBe('Nada para enviar.');
  });

  it('ignores drops with a download-only access while connected', async () => {
    shell.handlers.open_access = () => ({ ...ACCESS, direction: 'download' });
    render(<TransferApp />);
    await openAndConnect();
    shell.clear();
    await drop(['/tmp/z.iso', '/tmp/acesso.zantra']);
    expect(shell.calls).toEqual([]);
    expect(errorBox()).toBeNull();
  });

  it.each([
    ['F5', { key: 'F5' }],
    ['Ctrl+R', { key: 'r', ctrlKey: true }],
    ['Cmd+Shift+R', { key: 'R', metaKey: true }],
  ])('%s refreshes both listings when connected and never reloads', async (_name, key) => {
    render(<TransferApp />);
    expect(fireEvent.keyDown(window, key)).toBe(false);
    expect(shell.calls).toEqual([]);

    await openAndConnect();
    await click(localRow('one.txt'));
    await click(remotePanel().getByText('+ pasta'));
    const field = remotePanel().getByPlaceholderText('nome da nova pasta');
    typeInto(field, 'nova');
    shell.clear();
    expect(fireEvent.keyDown(field, key)).toBe(false);
    await settle();
    expect(shell.calls.map((c) => [c.name, c.args])).toEqual([
      ['list_dir', { path: '/srv/in' }],
      ['list_local', { path: '/home/ana' }],
    ]);
    expect(localRow('one.txt').className).toBe('sel');
    expect((field as HTMLInputElement).value).toBe('nova');
    expect(fireEvent.keyDown(field, { key: 'r' })).toBe(true);
  });

  it('clears the busy flag when the first of two overlapping listings answers', async () => {
    render(<TransferApp />);
    await openAndConnect();
    const remote = deferred();
    const local = deferred();
    shell.handlers.list_dir = () => remote.promise;
    shell.handlers.list_local = () => local.promise;
    await click(remotePanel().getByText('início'));
    await click(localPanel().getByTitle('/home/ana/Documents'));
    expect(button('Desconectar').disabled).toBe(true);

    await act(() => local.resolve([]));
    await settle();
    expect(button('Desconectar').disabled).toBe(false);
    expect(localPanel().getByText('Pasta vazia')).toBeTruthy();
    expect(remoteRow('a.txt')).toBeTruthy();

    await act(() => remote.resolve(REMOTE['/srv/in/fotos']));
    await settle();
    expect(button('Desconectar').disabled).toBe(false);
    expect(remoteRow('x.jpg')).toBeTruthy();
  });
});

describe('failures that change nothing', () => {
  const refresh = () => {
    fireEvent.keyDown(window, { key: 'F5' });
    return settle();
  };
  it.each([
    ['queue', 'connected', () => advance(QUEUE_POLL_MS)],
    ['list_dir', 'connected', refresh],
    ['list_local', 'connected', refresh],
    ['disconnect', 'connected', () => click(button('Desconectar'))],
    ['local_parent', 'connected', () => click(button('↑ subir'))],
    ['plugin:dialog|open', 'entry', () => click(document.querySelector('.dropzone')!)],
  ] as const)('a failing %s leaves the screen as it was and shows no error', async (command, where, trigger) => {
    shell.handlers.queue = () => snapshot([job({ id: 1, transferido: 512, estado: { tipo: 'transferindo' } })], { ativos: 1 });
    render(<TransferApp />);
    if (where === 'connected') {
      await openAndConnect();
      await click(localRow('one.txt'));
      await click(remoteRow('a.txt'));
    } else {
      typeInto(userField(), 'ana');
      await drop(['/home/ana/acesso.zantra']);
    }
    const before = document.querySelector('main')!.innerHTML;
    shell.handlers[command] = () => {
      throw { detail: 'EIO', message: 'Falhou.' };
    };
    shell.clear();
    await trigger();
    expect(shell.callsOf(command)).not.toHaveLength(0);
    expect(errorBox()).toBeNull();
    expect(document.querySelector('main')!.innerHTML).toBe(before);
  });
});

describe('transfer table', () => {
  const jobs = [
    job({ id: 1, kind: 'download', nome: 'a.pdf', origem: '/srv/in/a.pdf', destino: '/home/ana/a.pdf', estado: { tipo: 'concluido' }, transferido: 1024, velocidade: 900 }),
    job({ id: 7, tamanho: 0, estado: { tipo: 'transferindo' }, velocidade: 2048, eta: 61 }),
    job({ id: 3, tamanho: 1000, transferido: 1500, estado: { tipo: 'verificando' }, velocidade: 500, eta: 3 }),
    job({ id: 4, estado: { tipo: 'falha', motivo: 'Conexão perdida.', detalhe: 'EOF' } }),
    job({ id: 5, estado: { tipo: 'conflito', tamanho_destino: 2048 } }),
    job({ id: 6, estado: { tipo: 'pausado' }, transferido: 256 }),
    job({ id: 2, estado: { tipo: 'jaexistia' } }),
    job({ id: 8, estado: { tipo: 'cancelado' } }),
    job({ id: 0, estado: { tipo: 'aguardando' } }),
  ];

  async function connectWithQueue() {
    shell.handlers.queue = () =>
      snapshot(jobs, { concluidos: 2, falhas: 1, ativos: 2, bytes_total: 9216, bytes_feitos: 2816, velocidade_total: 2048, eta: null, paralelismo: 6 });
    render(<TransferApp />);
    await openAndConnect();
  }

  const rowOf = (id: number) =>
    [...document.querySelectorAll('table.fila tbody tr')].find((tr) => tr.textContent?.includes(`f${id}.bin`) || (id === 1 && tr.textContent?.includes('a.pdf'))) as HTMLTableRowElement;
  const cells = (tr: HTMLTableRowElement) => [...tr.cells].map((td) => td.textContent);

  it('is empty with its invitation, without a footer, until jobs come', async () => {
    render(<TransferApp />);
    await openAndConnect();
    const head = [...document.querySelectorAll('table.fila thead th')].map((th) => th.textContent);
    expect(head).toEqual(['Arquivo', 'Tamanho', 'Progresso', 'Velocidade', 'Restante', 'Estado', '']);
    const empty = document.querySelector('table.fila tbody td')!;
    expect(empty.getAttribute('colspan')).toBe('7');
    expect(empty.className).toBe('muted vazio');
    expect(empty.textContent).toBe('Nenhuma transferência. Selecione arquivos e clique em Enviar, ou arraste para a janela.');
    expect(document.querySelector('.status-rodape')).toBeNull();
    expect(document.querySelector('.status-topo span.muted')?.textContent).toBe('0 de 0 concluídos');
  });

  it('lists the newest job first with its state, progress and the links of its state', async () => {
    await connectWithQueue();
    const rows = [...document.querySelectorAll('table.fila tbody tr')];
    expect(rows.map((tr) => tr.className)).toEqual([
      'estado-cancelado', 'estado-transferindo', 'estado-pausado', 'estado-conflito', 'estado-falha',
      'estado-verificando', 'estado-jaexistia', 'estado-concluido', 'estado-aguardando',
    ]);

    expect(cells(rowOf(1))).toEqual(['↓a.pdf/home/ana/a.pdf', '1.0 KB', '100.0% · 1.0 KB', '—', '—', 'Concluído', '']);
    expect(rowOf(1).querySelector('.muted.pequeno')?.getAttribute('title')).toBe('/srv/in/a.pdf → /home/ana/a.pdf');
    expect(cells(rowOf(7))).toEqual(['↑f7.bin/srv/in/f7.bin', '0 B', '0.0% · 0 B', '2.0 KB/s', '1min 01s', 'Transferindo', 'pausarcancelar']);
    expect((rowOf(7).querySelector('.preenchida') as HTMLElement).style.width).toBe('0%');
    expect(cells(rowOf(3)).slice(2)).toEqual(['150.0% · 1.5 KB', '—', '—', 'Verificando integridade', 'cancelar']);
    expect((rowOf(3).querySelector('.preenchida') as HTMLElement).style.width).toBe('150%');
    expect(cells(rowOf(4)).slice(5)).toEqual(['FalhaConexão perdida.', 'retomarcancelar']);
    expect(rowOf(4).querySelector('td:nth-child(6) .muted.pequeno')?.getAttribute('title')).toBe('EOF');
    expect(cells(rowOf(5)).slice(5)).toEqual(['Precisa de decisãono destino há 2.0 KB', 'sobrescreverpular']);
    expect(cells(rowOf(6)).slice(2)).toEqual(['25.0% · 256 B', '—', '—', 'Pausado', 'retomarcancelar']);
    expect(cells(rowOf(2)).slice(5)).toEqual(['Já estava no destino', 'cancelar']);
    expect(cells(rowOf(8)).slice(5)).toEqual(['Cancelado', '']);
    expect(cells(rowOf(0)).slice(5)).toEqual(['Aguardando', 'cancelar']);
  });

  it('sends each link with the job id and the queue controls without arguments', async () => {
    await connectWithQueue();
    shell.clear();
    const link = (id: number, name: string) => within(rowOf(id)).getByText(name);
    for (const [id, name] of [[7, 'pausar'], [6, 'retomar'], [0, 'cancelar'], [5, 'sobrescrever'], [5, 'pular']] as const) {
      await click(link(id, name));
    }
    await click(button('Pausar tudo'));
    await click(button('Cancelar tudo'));
    await click(button('Limpar concluídos'));
    expect(shell.calls.map((c) => [c.name, c.args])).toEqual([
      ['pause_job', { id: 7 }],
      ['resume_job', { id: 6 }],
      ['cancel_job', { id: 0 }],
      ['resolve_conflict', { id: 5, policy: 'sobrescrever' }],
      ['resolve_conflict', { id: 5, policy: 'pular' }],
      ['pause_all', {}],
      ['cancel_all', {}],
      ['clear_finished', {}],
    ]);
  });

  it('shows the counts and the footer from the summary', async () => {
    await connectWithQueue();
    expect(document.querySelector('.status-topo span.muted')?.textContent).toBe('2 de 9 concluídos · 1 com falha · 2 ativa(s)');
    const footer = document.querySelector('.status-rodape')!;
    expect([...footer.querySelectorAll('span')].map((s) => s.textContent)).toEqual(['2.8 KB de 9.0 KB', '2.0 KB/s', 'faltam calculando']);
    expect((footer.querySelector('.barra.total .preenchida') as HTMLElement).style.width).toBe('30.6%');
    expect(screen.getByDisplayValue('6')).toBeTruthy();

    shell.handlers.queue = () => snapshot([job({ id: 0, estado: { tipo: 'pausado' } })], { eta: 5 });
    await advance(QUEUE_POLL_MS);
    expect([...footer.querySelectorAll('span')].map((s) => s.textContent)).toEqual(['0 B de 0 B', '—', 'fila parada']);
    expect(document.querySelector('.status-topo span.muted')?.textContent).toBe('0 de 1 concluídos');
  });

  it('shows 4 connections until the first poll and then the polled number; a choice is only sent', async () => {
    const firstPoll = deferred();
    shell.handlers.queue = () => firstPoll.promise;
    render(<TransferApp />);
    await openAndConnect();
    const select = () => screen.getByLabelText('Conexões:') as HTMLSelectElement;
    expect(select().value).toBe('4');
    await act(() => firstPoll.resolve(snapshot([], { paralelismo: 2 })));
    await settle();
    expect(select().value).toBe('2');
    fireEvent.change(select(), { target: { value: '6' } });
    await settle();
    expect(shell.callsOf('set_parallelism')).toEqual([{ n: 6 }]);
    expect(select().value).toBe('2');
    expect([...select().options].map((o) => o.value)).toEqual(['1', '2', '3', '4', '5', '6', '7', '8']);
  });
});

describe('finished-queue check', () => {
  const done = (id: number, tipo: 'concluido' | 'falha' | 'jaexistia' = 'concluido') => job({ id, estado: { tipo } });

  it('fires once per run, refreshes the panels, and re-arms only when the queue empties', async () => {
    let answer = snapshot([done(0), done(1, 'jaexistia')], { concluidos: 2, bytes_feitos: 2048 });
    shell.handlers.queue = () => answer;
    render(<TransferApp />);
    await openAndConnect();
    expect(shell.callsOf('plugin:notification|notify')).toEqual([
      { options: { title: 'Mirovel Transfer', body: '2 arquivo(s) · 2.0 KB concluídos.' } },
    ]);
    expect(shell.callsOf('list_dir')).toHaveLength(2);
    expect(shell.callsOf('list_local')).toHaveLength(2);

    answer = snapshot([done(0), done(1), done(2)], { concluidos: 3 });
    await advance(QUEUE_POLL_MS * 3);
    expect(shell.callsOf('plugin:notification|notify')).toHaveLength(1);
    expect(shell.callsOf('list_dir')).toHaveLength(2);

    answer = snapshot();
    await advance(QUEUE_POLL_MS);
    answer = snapshot([done(3), done(4, 'falha')], { concluidos: 1, falhas: 1 });
    await advance(QUEUE_POLL_MS);
    expect(shell.callsOf('plugin:notification|notify').at(-1)).toEqual({
      options: { title: 'Mirovel Transfer', body: 'Fila terminada com 1 falha(s). 1 de 2 concluídos.' },
    });
    expect(shell.callsOf('plugin:notification|notify')).toHaveLength(2);
  });

  it('waits for paused, cancelled or undecided jobs and re-arms after a disconnect', async () => {
    let answer = snapshot([done(0), job({ id: 1, estado: { tipo: 'cancelado' } })], { concluidos: 1 });
    shell.handlers.queue = () => answer;
    render(<TransferApp />);
    await openAndConnect();
    await advance(QUEUE_POLL_MS * 2);
    expect(shell.callsOf('plugin:notification|notify')).toEqual([]);

    answer = snapshot([done(0)], { concluidos: 1 });
    await advance(QUEUE_POLL_MS);
    expect(shell.callsOf('plugin:notification|notify')).toHaveLength(1);

    await click(button('Desconectar'));
    await click(button('Conectar'));
    expect(shell.callsOf('plugin:notification|notify')).toHaveLength(2);
  });

  it('asks for the permission and, when refused, only refreshes', async () => {
    shell.handlers['plugin:notification|is_permission_granted'] = () => false;
    shell.handlers['plugin:notification|request_permission'] = () => 'denied';
    shell.handlers.queue = () => snapshot([done(0)], { concluidos: 1 });
    render(<TransferApp />);
    await openAndConnect();
    expect(shell.callsOf('plugin:notification|request_permission')).toHaveLength(1);
    expect(shell.callsOf('plugin:notification|notify')).toEqual([]);
    expect(shell.callsOf('list_dir')).toHaveLength(2);
  });
});

describe('header', () => {
  it('carries the window-drag marker only on macOS', async () => {
    const { unmount } = render(<TransferApp macos />);
    expect(document.querySelector('header.top')?.getAttribute('data-mirovel-drag-region')).toBe('deep');
    unmount();
    render(<TransferApp />);
    expect(document.querySelector('header.top')?.hasAttribute('data-mirovel-drag-region')).toBe(false);
  });
});
