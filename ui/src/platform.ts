/**
 * Marks the document for macOS, whose overlay title bar draws the window buttons over
 * the page's top left corner. Answers whether the mark was set.
 */
export function applyOsMarker(userAgent: string, root: HTMLElement): boolean {
  const macos = userAgent.includes('Mac OS X');
  if (macos) root.setAttribute('data-os', 'macos');
  return macos;
}
