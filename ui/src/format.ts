// Texts for sizes, speeds, remaining times, dates and the access expiry.

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(unit === 0 ? 0 : 1)} ${UNITS[unit]}`;
}

export function formatSpeed(bytesPerSecond: number): string {
  if (!(bytesPerSecond >= 1)) return '—';
  return `${formatBytes(bytesPerSecond)}/s`;
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

export function formatEta(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined) return 'calculando';
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - minutes * 60;
  if (minutes < 60) return `${minutes}min ${twoDigits(rest)}s`;
  return `${Math.floor(minutes / 60)}h ${twoDigits(minutes % 60)}min`;
}

/**
 * A percentage with one decimal, a half rounding up, as used for the progress bars and
 * their texts. Worked out in whole tenths: a division in floating point puts exact
 * halves such as 23 of 80 (28.75) just below the half.
 */
export function formatPercent(part: number, whole: number): string {
  if (!(whole > 0) || !(part > 0)) return '0.0';
  const tenths = roundedTenths(part, whole);
  return `${tenths / 10n}.${tenths % 10n}`;
}

/** part / whole in tenths of a percent, rounded half up: floor((2000 part + whole) / (2 whole)). */
function roundedTenths(part: number, whole: number): bigint {
  const numerator = 2000 * part + whole;
  const denominator = 2 * whole;
  if (Number.isInteger(part) && Number.isSafeInteger(numerator) && Number.isSafeInteger(denominator)) {
    // The remainder of whole numbers is exact, and so is dividing out an exact multiple.
    return BigInt((numerator - (numerator % denominator)) / denominator);
  }
  // Past 2^53 the products lose their last digits as numbers; byte counts are whole.
  const p = BigInt(Math.floor(part));
  const w = BigInt(Math.floor(whole));
  return (2000n * p + w) / (2n * w);
}

// The program writes fractions of up to nine digits; the script's date reader is only
// required to take three, so the rest is cut before reading.
const LONG_FRACTION = /^(.*T\d{2}:\d{2}:\d{2}\.\d{3})\d+(.*)$/;

/** Milliseconds since the epoch of an RFC 3339 text, or NaN when it cannot be read. */
export function parseInstant(text: string): number {
  const match = LONG_FRACTION.exec(text);
  return Date.parse(match ? match[1] + match[2] : text);
}

const SHORT_DATE_TIME = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'short' });

export function formatDateTime(text: string | null | undefined): string {
  if (!text) return '';
  const instant = parseInstant(text);
  return Number.isNaN(instant) ? '' : SHORT_DATE_TIME.format(instant);
}

const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

export function formatExpiry(expiresAt: string, now: number = Date.now()): string {
  const instant = parseInstant(expiresAt);
  if (Number.isNaN(instant)) return '';
  const left = instant - now;
  if (left <= 0) return 'vencido';
  const days = Math.floor(left / DAY_MS);
  if (days >= 1) return `expira em ${days} dia${days > 1 ? 's' : ''}`;
  return `expira em ${Math.max(1, Math.floor(left / HOUR_MS))}h`;
}

export function baseName(path: string): string {
  const pieces = path.split(/[/\\]/).filter((piece) => piece !== '');
  return pieces.length === 0 ? path : pieces[pieces.length - 1];
}
