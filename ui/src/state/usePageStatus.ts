import { useState } from 'preact/hooks';
import { normalizeError } from '../errors';
import type { PageError } from '../types';

/** Runs one call with the busy flag up; answers whether it succeeded. */
export type RunBusy = <T>(
  call: () => Promise<T>,
  onAnswer: (answer: T) => void,
  options?: { keepError?: boolean },
) => Promise<boolean>;

export interface PageStatus {
  busy: boolean;
  error: PageError | null;
  errorSerial: number;
  showError: (failure: unknown) => void;
  clearError: () => void;
  runBusy: RunBusy;
}

/** The busy flag and the error box that every panel's calls share. */
export function usePageStatus(): PageStatus {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<PageError | null>(null);
  // Counts the errors shown; each one gets a fresh box, so its details start closed.
  const [errorSerial, setErrorSerial] = useState(0);

  function showError(failure: unknown) {
    setError(normalizeError(failure));
    setErrorSerial((serial) => serial + 1);
  }

  function clearError() {
    setError(null);
  }

  /** The error box is cleared first unless `keepError`. */
  async function runBusy<T>(
    call: () => Promise<T>,
    onAnswer: (answer: T) => void,
    { keepError = false } = {},
  ): Promise<boolean> {
    setBusy(true);
    if (!keepError) setError(null);
    try {
      onAnswer(await call());
      return true;
    } catch (failure) {
      showError(failure);
      return false;
    } finally {
      setBusy(false);
    }
  }

  return { busy, error, errorSerial, showError, clearError, runBusy };
}
