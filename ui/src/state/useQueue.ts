import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { isQueueFinished, notifyQueueFinished } from '../finishedQueue';
import type { ConflictPolicy, JobView, QueueSnapshot, QueueSummary, RemoteSelection } from '../types';
import { ignore } from './ignore';

export const QUEUE_POLL_MS = 500;

/**
 * The transfer queue, polled while connected. `onFinished` runs once per run,
 * when every job has come to an end.
 */
export function useQueue(connected: boolean, onFinished: () => void) {
  const [items, setItems] = useState<JobView[]>([]);
  const [summary, setSummary] = useState<QueueSummary | null>(null);
  const [policy, setPolicy] = useState<ConflictPolicy>('perguntar');
  // Set once the finished-queue check has fired for the present run; never redraws.
  const notified = useRef(false);
  // Poll answers count only while connected: one answering after a disconnect would
  // bring back a finished queue and notify it a second time.
  const polling = useRef(false);

  function poll() {
    invoke<QueueSnapshot>('queue').then((snapshot) => {
      if (!polling.current) return;
      setItems(snapshot.itens);
      setSummary(snapshot.resumo);
    }, ignore);
  }

  /** Stops counting poll answers and empties the table; for a disconnect. */
  function stop() {
    polling.current = false;
    setItems([]);
    setSummary(null);
  }

  /** Queues uploads into `remoteDir` under the chosen policy, then polls at once. */
  async function enqueueUploads(paths: string[], remoteDir: string) {
    await invoke<number>('enqueue_uploads', { paths, remoteDir, policy });
    poll();
  }

  /** Queues downloads into `localDir` under the chosen policy, then polls at once. */
  async function enqueueDownloads(downloads: RemoteSelection[], localDir: string) {
    await invoke<number>('enqueue_downloads', { items: downloads, localDir, policy });
    poll();
  }

  const control = (command: string, args: Record<string, unknown> = {}) => {
    invoke(command, args).catch(ignore);
  };

  useEffect(() => {
    if (!connected) return;
    polling.current = true;
    poll();
    const timer = setInterval(poll, QUEUE_POLL_MS);
    return () => {
      polling.current = false;
      clearInterval(timer);
    };
  }, [connected]);

  useEffect(() => {
    if (summary === null || summary.itens === 0) {
      notified.current = false;
      return;
    }
    if (notified.current || !isQueueFinished(summary)) return;
    notified.current = true;
    onFinished();
    void notifyQueueFinished(summary);
  }, [summary]);

  return {
    items,
    summary,
    policy,
    setPolicy,
    stop,
    enqueueUploads,
    enqueueDownloads,
    setParallelism: (n: number) => control('set_parallelism', { n }),
    pauseAll: () => control('pause_all'),
    cancelAll: () => control('cancel_all'),
    clearFinished: () => control('clear_finished'),
    pauseJob: (id: number) => control('pause_job', { id }),
    resumeJob: (id: number) => control('resume_job', { id }),
    cancelJob: (id: number) => control('cancel_job', { id }),
    resolveConflict: (id: number, choice: ConflictPolicy) => control('resolve_conflict', { id, policy: choice }),
  };
}
