import type { PageError } from './types';

/** Turns the failure value of a call into what the error box shows. */
export function normalizeError(failure: unknown): PageError {
  if (typeof failure === 'object' && failure !== null && 'message' in failure) {
    const { message, detail } = failure as { message: unknown; detail?: unknown };
    return { message: String(message), detail: detail === undefined || detail === null ? '' : String(detail) };
  }
  return { message: 'Algo deu errado.', detail: describe(failure) };
}

function describe(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'object' && value !== null) {
    try {
      return JSON.stringify(value);
    } catch {
      // a cyclic value falls through to the plain conversion
    }
  }
  return String(value);
}
