import { Logo } from './Logo';

interface EntryScreenProps {
  username: string;
  onUsername: (value: string) => void;
  accessFile: string | null;
  accessFileName: string | null;
  canSubmit: boolean;
  busy: boolean;
  onChooseFile: () => void;
  onSubmit: () => void;
}

export function EntryScreen(props: EntryScreenProps) {
  const { username, accessFile, accessFileName, canSubmit, busy } = props;

  const onZoneKey = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    props.onChooseFile();
  };

  return (
    <section class="center entrada">
      <Logo class="marca-grande" />
      <h1>Acessar material</h1>
      <p class="muted">
        A Mirovel lhe enviou um <strong>usuário</strong> e um <strong>arquivo de acesso</strong>, cada um por um
        caminho diferente. Informe os dois.
      </p>
      <label class="field">
        <span>Usuário</span>
        <input
          type="text"
          value={username}
          placeholder="tx_..."
          autoComplete="off"
          spellcheck={false}
          onInput={(event) => props.onUsername(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && canSubmit) props.onSubmit();
          }}
        />
      </label>
      <div
        class={accessFile !== null ? 'dropzone cheia' : 'dropzone'}
        role="button"
        tabIndex={0}
        onClick={props.onChooseFile}
        onKeyDown={onZoneKey}
      >
        {accessFileName ? (
          <>
            <strong>{accessFileName}</strong>
            <span class="muted">clique para trocar</span>
          </>
        ) : (
          <>
            <strong>Arraste o arquivo de acesso aqui</strong>
            <span class="muted">ou clique para procurar (.zantra)</span>
          </>
        )}
      </div>
      <button class="primary" disabled={!canSubmit} onClick={props.onSubmit}>
        {busy ? 'Abrindo...' : 'Acessar'}
      </button>
    </section>
  );
}
