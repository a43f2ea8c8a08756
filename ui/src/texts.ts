import type { Direction, JobStateKind } from './types';

export const DIRECTION_TEXT: Record<Direction, string> = {
  upload: 'Você pode enviar arquivos',
  download: 'Você pode baixar arquivos',
  both: 'Você pode enviar e baixar arquivos',
};

export const STATE_LABEL: Record<JobStateKind, string> = {
  aguardando: 'Aguardando',
  transferindo: 'Transferindo',
  verificando: 'Verificando integridade',
  concluido: 'Concluído',
  pausado: 'Pausado',
  cancelado: 'Cancelado',
  jaexistia: 'Já estava no destino',
  conflito: 'Precisa de decisão',
  falha: 'Falha',
};
