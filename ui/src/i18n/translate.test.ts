import { describe, expect, it } from 'vitest';
import { en } from './locales/en';
import { es } from './locales/es';
import { translate } from './translate';
import type { TranslationTable } from './types';

const table: TranslationTable = {
  home: { play: 'PLAY', launchAnimation: { haveFun: 'HAVE FUN!' } },
  mods: { installSuccess: '{{name}} installed successfully' },
  twice: { text: '{{a}} and {{a}} but {{b}}' },
};

describe('translate', () => {
  it.each([
    ['home.play', 'PLAY'],
    ['home.launchAnimation.haveFun', 'HAVE FUN!'],
    // A namespace or group is not a text.
    ['home', 'home'],
    ['home.launchAnimation', 'home.launchAnimation'],
    // A missing part anywhere gives the key back.
    ['home.missing', 'home.missing'],
    ['missing.play', 'missing.play'],
    ['home.play.deeper', 'home.play.deeper'],
    ['', ''],
    ['home.', 'home.'],
    // Object members that are not the table's own keys are not texts.
    ['toString', 'toString'],
    ['home.constructor', 'home.constructor'],
  ])('looks up %j as %j', (key, expected) => {
    expect(translate(table, key)).toBe(expected);
  });

  it('keeps placeholders that are given no value', () => {
    expect(translate(table, 'mods.installSuccess')).toBe('{{name}} installed successfully');
    expect(translate(table, 'mods.installSuccess', {})).toBe('{{name}} installed successfully');
    expect(translate(table, 'twice.text', { b: 'B' })).toBe('{{a}} and {{a}} but B');
  });

  it('replaces every occurrence of each placeholder with the value as text', () => {
    expect(translate(table, 'twice.text', { a: 1, b: false })).toBe('1 and 1 but false');
    expect(translate(table, 'mods.installSuccess', { name: 'Sodium', unused: 'x' })).toBe('Sodium installed successfully');
  });

  it('inserts values literally, even when they look like patterns or placeholders', () => {
    expect(translate(table, 'twice.text', { a: '$&$1', b: '{{a}}' })).toBe('$&$1 and $&$1 but {{a}}');
  });

  it('fills the quoted name of the delete confirmation', () => {
    expect(translate(en, 'profiles.deleteProfileConfirm', { name: 'A' })).toBe(
      'Are you sure you want to delete the profile "A"? This action cannot be undone.',
    );
  });

  it('shows the English text for a key another language lacks, never the key', () => {
    expect(translate(en, 'settings.javaArgs')).toBe('Extra JVM Arguments');
    expect(translate(es, 'settings.javaArgs')).toBe('Extra JVM Arguments');
    expect(translate(es, 'settings.hide3dViewer')).toBe(translate(en, 'settings.hide3dViewer'));
    expect(translate(es, 'mods.installSuccess', { name: 'Sodium' })).not.toContain('{{name}}');
  });
});
