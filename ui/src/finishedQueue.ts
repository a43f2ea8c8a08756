import { isPermissionGranted, requestPermission, sendNotification } from './bridge';
import { formatBytes } from './format';
import type { QueueSummary } from './types';

/** Every job of the run is done or failed: none waits, runs, is paused, cancelled or in conflict. */
export function isQueueFinished(summary: QueueSummary): boolean {
  return summary.itens > 0 && summary.ativos === 0 && summary.concluidos + summary.falhas === summary.itens;
}

export function finishedNotificationBody(summary: QueueSummary): string {
  const whole = (n: number) => String(Math.trunc(n));
  if (summary.falhas > 0) {
    return `Fila terminada com ${whole(summary.falhas)} falha(s). ${whole(summary.concluidos)} de ${whole(summary.itens)} concluídos.`;
  }
  return `${whole(summary.concluidos)} arquivo(s) · ${formatBytes(summary.bytes_feitos)} concluídos.`;
}

/** Tells the desktop that the queue has finished, asking for the permission first when needed. */
export async function notifyQueueFinished(summary: QueueSummary): Promise<void> {
  try {
    let permitted = await isPermissionGranted();
    if (!permitted) permitted = (await requestPermission()) === 'granted';
    if (permitted) await sendNotification({ title: 'Mirovel Transfer', body: finishedNotificationBody(summary) });
  } catch {
    // A notification that cannot be shown is not worth an error box.
  }
}
