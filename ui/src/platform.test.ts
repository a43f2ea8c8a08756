import { describe, expect, it } from 'vitest';
import { applyOsMarker } from './platform';

describe('applyOsMarker', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', null],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', null],
  ])('%s', (userAgent, marker) => {
    const root = document.createElement('html');
    expect(applyOsMarker(userAgent, root)).toBe(marker !== null);
    expect(root.getAttribute('data-os')).toBe(marker);
  });
});
