import { formatBytes, formatEta, formatPercent, formatSpeed } from '../format';
import { STATE_LABEL } from '../texts';
import type { ConflictPolicy, JobView } from '../types';

export interface JobActions {
  onPauseJob: (id: number) => void;
  onResumeJob: (id: number) => void;
  onCancelJob: (id: number) => void;
  onResolveConflict: (id: number, policy: ConflictPolicy) => void;
}

type LinkName = 'pausar' | 'retomar' | 'cancelar' | 'sobrescrever' | 'pular';

const LINKS_BY_STATE: Record<JobView['estado']['tipo'], LinkName[]> = {
  aguardando: ['cancelar'],
  transferindo: ['pausar', 'cancelar'],
  verificando: ['cancelar'],
  concluido: [],
  pausado: ['retomar', 'cancelar'],
  cancelado: [],
  jaexistia: ['cancelar'],
  conflito: ['sobrescrever', 'pular'],
  falha: ['retomar', 'cancelar'],
};

function runLink(link: LinkName, id: number, actions: JobActions) {
  switch (link) {
    case 'pausar':
      return actions.onPauseJob(id);
    case 'retomar':
      return actions.onResumeJob(id);
    case 'cancelar':
      return actions.onCancelJob(id);
    case 'sobrescrever':
    case 'pular':
      return actions.onResolveConflict(id, link);
  }
}

export function TransferRow({ job, actions }: { job: JobView; actions: JobActions }) {
  const tipo = job.estado.tipo;
  const transferring = tipo === 'transferindo';
  const percent = formatPercent(job.transferido, job.tamanho);
  return (
    <tr class={`estado-${tipo}`}>
      <td>
        <span class="seta">{job.kind === 'envio' ? '↑' : '↓'}</span>
        <strong>{job.nome}</strong>
        <div class="muted pequeno" title={`${job.origem} → ${job.destino}`}>
          {job.destino}
        </div>
      </td>
      <td>{formatBytes(job.tamanho)}</td>
      <td class="col-progresso">
        <div class="barra">
          <div class="preenchida" style={{ width: `${percent}%` }} />
        </div>
        <div class="pequeno">
          {percent}% · {formatBytes(job.transferido)}
        </div>
      </td>
      <td>{transferring ? formatSpeed(job.velocidade) : '—'}</td>
      <td>{transferring ? formatEta(job.eta) : '—'}</td>
      <td>
        {STATE_LABEL[tipo] ?? tipo}
        {tipo === 'falha' && (
          <div class="muted pequeno" title={job.estado.detalhe}>
            {job.estado.motivo}
          </div>
        )}
        {tipo === 'conflito' && (
          <div class="muted pequeno">no destino há {formatBytes(job.estado.tamanho_destino ?? 0)}</div>
        )}
      </td>
      <td class="acoes">
        {(LINKS_BY_STATE[tipo] ?? []).map((link) => (
          <button key={link} class="link" onClick={() => runLink(link, job.id, actions)}>
            {link}
          </button>
        ))}
      </td>
    </tr>
  );
}
