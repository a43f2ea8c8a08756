// Shapes of the values the program's commands answer and take.

export type Direction = 'upload' | 'download' | 'both';

export type ConflictPolicy = 'perguntar' | 'sobrescrever' | 'pular';

export interface AccessSummary {
  share_id: string;
  label: string;
  folder_name: string;
  direction: Direction;
  expires_at: string;
}

export interface RemoteEntry {
  name: string;
  is_dir: boolean;
  size: number;
  modified: string | null;
}

export interface LocalEntry {
  name: string;
  path: string;
  is_dir: boolean;
  size: number;
  modified: string | null;
}

export interface LocalRoot {
  label: string;
  path: string;
  kind: 'folder' | 'drive';
}

export interface RemoteSelection {
  path: string;
  is_dir: boolean;
  size: number;
}

export type JobStateKind =
  | 'aguardando'
  | 'transferindo'
  | 'verificando'
  | 'concluido'
  | 'pausado'
  | 'cancelado'
  | 'jaexistia'
  | 'conflito'
  | 'falha';

export interface JobState {
  tipo: JobStateKind;
  tamanho_destino?: number;
  motivo?: string;
  detalhe?: string;
}

export interface JobView {
  id: number;
  kind: 'download' | 'envio';
  nome: string;
  origem: string;
  destino: string;
  tamanho: number;
  transferido: number;
  estado: JobState;
  velocidade: number;
  eta: number | null;
  sha256: string | null;
  decorrido: number | null;
}

export interface QueueSummary {
  itens: number;
  concluidos: number;
  ativos: number;
  falhas: number;
  bytes_total: number;
  bytes_feitos: number;
  velocidade_total: number;
  eta: number | null;
  paralelismo: number;
}

export interface QueueSnapshot {
  itens: JobView[];
  resumo: QueueSummary;
}

/** What the error box shows. */
export interface PageError {
  message: string;
  detail: string;
}
