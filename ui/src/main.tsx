import { render } from 'preact';
import { TransferApp } from './TransferApp';
import { applyOsMarker } from './platform';
import './styles.css';

const macos = applyOsMarker(navigator.userAgent, document.documentElement);
const root = document.getElementById('root');
if (root) render(<TransferApp macos={macos} />, root);
