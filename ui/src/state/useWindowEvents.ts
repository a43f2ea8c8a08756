import { useEffect, useRef } from 'preact/hooks';
import { onDragDrop } from '../bridge';

function isRefreshKey(event: KeyboardEvent): boolean {
  if (event.key === 'F5') return true;
  return (event.ctrlKey || event.metaKey) && (event.key === 'r' || event.key === 'R');
}

interface WindowHandlers {
  /** Files dropped anywhere on the window. */
  onDroppedPaths: (paths: string[]) => void;
  /** F5, Ctrl+R or Cmd+R; the browser's own reload never runs. */
  onRefreshKey: () => void;
}

/**
 * Window-wide listeners live as long as the page; they reach the handlers of the
 * latest drawing so that each event is judged by the state on screen.
 */
export function useWindowEvents(handlers: WindowHandlers) {
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    const unsubscribe = onDragDrop((event) => {
      if (event.type === 'drop') latest.current.onDroppedPaths(event.paths);
    });
    return unsubscribe ?? undefined;
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isRefreshKey(event)) return;
      event.preventDefault();
      latest.current.onRefreshKey();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
