import { describe, expect, it } from 'vitest';
import { toggleSelection } from './selection';

describe('toggleSelection', () => {
  it.each([
    ['plain click picks the item alone', ['a', 'b'], 'c', false, ['c']],
    ['plain click on the only selected item keeps it', ['a'], 'a', false, ['a']],
    ['plain click on one of several keeps only it', ['a', 'b'], 'b', false, ['b']],
    ['additive click adds the item last', ['b', 'a'], 'c', true, ['b', 'a', 'c']],
    ['additive click on a selected item removes it', ['a', 'b', 'c'], 'b', true, ['a', 'c']],
    ['additive click on the only item empties the set', ['a'], 'a', true, []],
  ])('%s', (_name, before, item, additive, after) => {
    const set = new Set(before);
    expect([...toggleSelection(set, item, additive)]).toEqual(after);
    expect([...set]).toEqual(before);
  });
});
