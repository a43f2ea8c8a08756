import type { PageError } from '../types';

export function ErrorBox({ error }: { error: PageError }) {
  return (
    <div class="error" role="alert">
      <p>{error.message}</p>
      <details>
        <summary>Detalhes técnicos</summary>
        <code>{error.detail}</code>
      </details>
    </div>
  );
}
