import logoUrl from '../assets/logo-mirovel.png';

export function Logo({ class: className }: { class?: string }) {
  return <img class={className} src={logoUrl} alt="Mirovel" />;
}
