import { formatBytes, formatEta, formatPercent, formatSpeed } from '../format';
import type { ConflictPolicy, JobView, QueueSummary } from '../types';
import { TransferRow, type JobActions } from './TransferRow';

export interface StatusAreaProps extends JobActions {
  items: JobView[];
  summary: QueueSummary | null;
  policy: ConflictPolicy;
  onPolicy: (policy: ConflictPolicy) => void;
  onParallelism: (n: number) => void;
  onPauseAll: () => void;
  onCancelAll: () => void;
  onClearFinished: () => void;
}

const POLICIES: ConflictPolicy[] = ['perguntar', 'sobrescrever', 'pular'];
const PARALLELISM_CHOICES = [1, 2, 3, 4, 5, 6, 7, 8];
const DEFAULT_PARALLELISM = 4;

function countsText(summary: QueueSummary): string {
  let text = `${summary.concluidos} de ${summary.itens} concluídos`;
  if (summary.falhas > 0) text += ` · ${summary.falhas} com falha`;
  if (summary.ativos > 0) text += ` · ${summary.ativos} ativa(s)`;
  return text;
}

export function StatusArea(props: StatusAreaProps) {
  const { items, summary } = props;
  const parallelism = summary?.paralelismo ?? DEFAULT_PARALLELISM;
  const newestFirst = [...items].sort((a, b) => b.id - a.id);

  const onParallelismChange = (event: Event) => {
    const select = event.currentTarget as HTMLSelectElement;
    const chosen = Number(select.value);
    // The select keeps showing the queue's parallelism until a poll brings the new one.
    select.value = String(parallelism);
    props.onParallelism(chosen);
  };

  return (
    <section class="status">
      <div class="status-topo">
        <strong>Transferências</strong>
        {summary !== null && <span class="muted">{countsText(summary)}</span>}
        <span class="espaco" />
        <label class="inline muted">
          Conflito:
          <select
            value={props.policy}
            onChange={(event) => props.onPolicy(event.currentTarget.value as ConflictPolicy)}
          >
            {POLICIES.map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </select>
        </label>
        <label class="inline muted">
          Conexões:
          <select value={String(parallelism)} onChange={onParallelismChange}>
            {PARALLELISM_CHOICES.map((n) => (
              <option key={n} value={String(n)}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <button class="ghost" onClick={props.onPauseAll}>
          Pausar tudo
        </button>
        <button class="ghost" onClick={props.onCancelAll}>
          Cancelar tudo
        </button>
        <button class="ghost" onClick={props.onClearFinished}>
          Limpar concluídos
        </button>
      </div>
      <div class="tabela-rolagem">
        <table class="fila">
          <thead>
            <tr>
              <th>Arquivo</th>
              <th>Tamanho</th>
              <th>Progresso</th>
              <th>Velocidade</th>
              <th>Restante</th>
              <th>Estado</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {newestFirst.length === 0 ? (
              <tr>
                <td colSpan={7} class="muted vazio">
                  Nenhuma transferência. Selecione arquivos e clique em Enviar, ou arraste para a janela.
                </td>
              </tr>
            ) : (
              newestFirst.map((job) => <TransferRow key={job.id} job={job} actions={props} />)
            )}
          </tbody>
        </table>
      </div>
      {summary !== null && summary.itens > 0 && (
        <div class="status-rodape">
          <div class="barra total">
            <div class="preenchida" style={{ width: `${formatPercent(summary.bytes_feitos, summary.bytes_total)}%` }} />
          </div>
          <span>
            {formatBytes(summary.bytes_feitos)} de {formatBytes(summary.bytes_total)}
          </span>
          <span>{formatSpeed(summary.velocidade_total)}</span>
          <span>{summary.ativos > 0 ? `faltam ${formatEta(summary.eta)}` : 'fila parada'}</span>
        </div>
      )}
    </section>
  );
}
