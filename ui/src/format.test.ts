import { afterEach, describe, expect, it, vi } from 'vitest';
import { baseName, formatBytes, formatDateTime, formatEta, formatExpiry, formatPercent, formatSpeed } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1280, '1.3 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [1.5 * 1024 ** 3, '1.5 GB'],
    [1024 ** 4, '1.0 TB'],
    [1125899906842624, '1024.0 TB'],
  ])('%d bytes -> %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('formatSpeed', () => {
  it.each([
    [0, '—'],
    [0.5, '—'],
    [1, '1 B/s'],
    [2048, '2.0 KB/s'],
  ])('%d B/s -> %s', (speed, text) => {
    expect(formatSpeed(speed)).toBe(text);
  });
});

describe('formatEta', () => {
  it.each([
    [null, 'calculando'],
    [0, '0s'],
    [59, '59s'],
    [60, '1min 00s'],
    [61, '1min 01s'],
    [3599, '59min 59s'],
    [3600, '1h 00min'],
    [86460, '24h 01min'],
  ])('%s seconds -> %s', (seconds, text) => {
    expect(formatEta(seconds)).toBe(text);
  });
});

describe('formatExpiry', () => {
  const now = Date.parse('2025-03-10T12:00:00Z');
  const at = (ms: number) => new Date(now + ms).toISOString();
  const MIN = 60_000;
  const HOUR = 60 * MIN;
  it.each([
    ['already past', at(-1), 'vencido'],
    ['exactly now', at(0), 'vencido'],
    ['30 minutes', at(30 * MIN), 'expira em 1h'],
    ['23h59', at(23 * HOUR + 59 * MIN), 'expira em 23h'],
    ['24 hours', at(24 * HOUR), 'expira em 1 dia'],
    ['47 hours', at(47 * HOUR), 'expira em 1 dia'],
    ['48 hours', at(48 * HOUR), 'expira em 2 dias'],
  ])('%s', (_name, expiresAt, text) => {
    expect(formatExpiry(expiresAt, now)).toBe(text);
  });

  it('reads nine-digit fractions and far-future signed years', () => {
    expect(formatExpiry('2025-03-10T13:30:00.123456789Z', now)).toBe('expira em 1h');
    expect(formatExpiry('+262143-12-31T23:59:59.999999999Z', now)).toMatch(/^expira em \d+ dias$/);
  });
});

describe('formatDateTime', () => {
  it.each([
    [null, ''],
    ['', ''],
    ['not a date', ''],
  ])('%s -> empty', (text, expected) => {
    expect(formatDateTime(text)).toBe(expected);
  });

  it.each(['2024-05-01T12:34:56Z', '2024-05-01T12:34:56.500+00:00', '2024-05-01T12:34:56.123456789+00:00'])(
    'writes %s as the pt-BR short date and time',
    (text) => {
      const written = formatDateTime(text);
      expect(written).toContain('01/05/2024');
      expect(written).toContain('12:34');
      expect(written).not.toContain('56');
    },
  );
});

describe('formatDateTime in another time zone', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.resetModules();
  });

  it('writes the instant in the local zone', async () => {
    vi.stubEnv('TZ', 'America/Sao_Paulo');
    vi.resetModules();
    const { formatDateTime: inSaoPaulo } = await import('./format');
    expect(inSaoPaulo('2024-05-01T02:34:56Z')).toMatch(/^30\/04\/2024.*23:34$/);
  });
});

describe('baseName and formatPercent', () => {
  it.each([
    ['/Users/ana/docs', 'docs'],
    ['/Users/ana/docs/', 'docs'],
    ['C:\\dados\\fotos', 'fotos'],
    ['/', '/'],
    ['', ''],
  ])('baseName(%s) = %s', (path, name) => {
    expect(baseName(path)).toBe(name);
  });

  it.each([
    [0, 0, '0.0'],
    [1, 3, '33.3'],
    [1, 8, '12.5'],
    [1, 16, '6.3'],
    [3, 2, '150.0'],
    [23, 80, '28.8'],
    [41, 80, '51.3'],
    [1, 2000, '0.1'],
    [1, 2001, '0.0'],
    [23 * (2 ** 48 + 1), 80 * (2 ** 48 + 1), '28.8'],
    [2 ** 60 + 2 ** 8, 2 ** 61, '50.0'],
  ])('%d of %d -> %s%%', (part, whole, text) => {
    expect(formatPercent(part, whole)).toBe(text);
  });
});
