import { describe, expect, it } from 'vitest';
import { finishedNotificationBody, isQueueFinished } from './finishedQueue';
import type { QueueSummary } from './types';

const summary = (over: Partial<QueueSummary>): QueueSummary => ({
  itens: 0,
  concluidos: 0,
  ativos: 0,
  falhas: 0,
  bytes_total: 0,
  bytes_feitos: 0,
  velocidade_total: 0,
  eta: null,
  paralelismo: 4,
  ...over,
});

describe('isQueueFinished', () => {
  it.each([
    ['an empty queue', summary({}), false],
    ['all done', summary({ itens: 2, concluidos: 2 }), true],
    ['done and failed', summary({ itens: 3, concluidos: 1, falhas: 2 }), true],
    ['one still active', summary({ itens: 2, concluidos: 1, ativos: 1 }), false],
    ['one waiting, paused, cancelled or in conflict', summary({ itens: 3, concluidos: 2 }), false],
  ])('%s', (_name, s, finished) => {
    expect(isQueueFinished(s)).toBe(finished);
  });
});

describe('finishedNotificationBody', () => {
  it.each([
    ['all done', summary({ itens: 3, concluidos: 3, bytes_feitos: 1280 }), '3 arquivo(s) · 1.3 KB concluídos.'],
    ['with failures', summary({ itens: 5, concluidos: 3, falhas: 2 }), 'Fila terminada com 2 falha(s). 3 de 5 concluídos.'],
  ])('%s', (_name, s, body) => {
    expect(finishedNotificationBody(s)).toBe(body);
  });
});
