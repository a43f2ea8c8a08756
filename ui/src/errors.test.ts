import { describe, expect, it } from 'vitest';
import { normalizeError } from './errors';

describe('normalizeError', () => {
  it.each([
    ['a command error', { detail: 'os error 2', message: 'Não foi possível abrir o arquivo.' }, { message: 'Não foi possível abrir o arquivo.', detail: 'os error 2' }],
    ['an object without detail', { message: 'm' }, { message: 'm', detail: '' }],
    ['a shell refusal text', 'Command nada not found', { message: 'Algo deu errado.', detail: 'Command nada not found' }],
    ['an object without message', { code: 7 }, { message: 'Algo deu errado.', detail: '{"code":7}' }],
    ['nothing at all', undefined, { message: 'Algo deu errado.', detail: 'undefined' }],
    ['a number', 42, { message: 'Algo deu errado.', detail: '42' }],
  ])('%s', (_name, failure, shown) => {
    expect(normalizeError(failure)).toEqual(shown);
  });
});
