import { compile } from '@tailwindcss/node';
import { transform } from 'lightningcss';
import { beforeAll, describe, expect, it } from 'vitest';
import { PLAY_FOCUS_RING } from './screens/home/playButton';

// The style sheet as the build produces it: utilities for the given class
// names only, then lowered for the launcher's web view (Chromium 102).
const here = decodeURIComponent(new URL('.', import.meta.url).pathname);
let build: (classNames: string[]) => string;

const CHROME_102 = 102 << 16;

function lowered(css: string): string {
  const result = transform({ filename: 'styles.css', code: new TextEncoder().encode(css), minify: true, targets: { chrome: CHROME_102 } });
  return new TextDecoder().decode(result.code);
}

function rulesFor(css: string, className: string): string[] {
  const escaped = className.replace(/[/:[\]().]/g, (c) => `\\\\${c}`);
  return [...css.matchAll(new RegExp(`\\.${escaped}(?![\\w-])[^{]*\\{[^}]*\\}`, 'g'))].map((match) => match[0]);
}

// Node's file reading, typed by hand: the page's type set has no Node types.
interface NodeFs {
  readFileSync(path: string, encoding: 'utf8'): string;
}

beforeAll(async () => {
  const fsModule: string = 'node:fs';
  const fs = (await import(/* @vite-ignore */ fsModule)) as NodeFs;
  const source = fs.readFileSync(`${here}styles.css`, 'utf8');
  const compiler = await compile(source, { base: here, onDependency: () => {} });
  build = (classNames) => compiler.build(classNames);
}, 60_000);

describe('style sheet', () => {
  it('puts the launcher colours and the semantic colours on the root', () => {
    const css = build([]);
    for (const [token, value] of [
      ['--color-ov-orange', 'oklch(75% 0.18 45)'],
      ['--color-ov-yellow', 'oklch(85% 0.17 85)'],
      ['--color-ov-red', 'oklch(55% 0.22 25)'],
      ['--color-ov-dark-900', 'oklch(0% 0 0)'],
      ['--color-ov-dark-600', 'oklch(24% 0.005 285)'],
      ['--color-background', 'oklch(0% 0 0)'],
      ['--color-border', 'oklch(30% 0.005 285)'],
      ['--color-info', 'oklch(70% 0.15 240)'],
    ]) {
      expect(css).toContain(`${token}: ${value};`);
    }
  });

  it.each(['t', 'tr', 'r', 'br', 'b', 'bl', 'l', 'tl'])(
    'gives bg-gradient-to-%s a direction the web view can read',
    (direction) => {
      const className = `bg-gradient-to-${direction}`;
      const css = lowered(build([className, 'from-yellow-400/30', 'to-orange-500/30']));
      // Every position the utility sets with a colour space has a plain one
      // for an engine that cannot read it.
      const withSpace = [...css.matchAll(/--tw-gradient-position:([^;}]*in oklab[^;}]*)/g)].map((m) => m[1]);
      expect(withSpace.length).toBeGreaterThan(0);
      const fallback = new RegExp(
        `@supports not \\(background-image:\\s*linear-gradient\\(in oklab,\\s*red,\\s*red\\)\\)\\s*\\{[^@]*\\.${className}\\{--tw-gradient-position:to [a-z ]+\\}`,
      );
      expect(css).toMatch(fallback);
    },
  );

  it('names the page fonts before the system ones', () => {
    expect(build([])).toContain("--font-sans: 'Inter Variable', 'Noto Sans Devanagari Variable', system-ui, sans-serif;");
  });

  it('sizes the root font with the window width between 12 and 20 px', () => {
    expect(build([])).toMatch(/html \{\s*font-size: clamp\(12px, 1\.25vw, 20px\);/);
  });

  it('styles only classes whose tokens the theme defines', () => {
    const css = build(['bg-ov-dark-600', 'bg-ov-dark-500', 'text-ov-orange', 'bg-ov-dark-1000']);
    expect(rulesFor(css, 'bg-ov-dark-600')).toHaveLength(1);
    expect(rulesFor(css, 'text-ov-orange')).toHaveLength(1);
    expect(rulesFor(css, 'bg-ov-dark-500')).toEqual([]);
    expect(rulesFor(css, 'bg-ov-dark-1000')).toEqual([]);
  });

  it('uses the launcher radii and the gradient animation', () => {
    const css = build(['rounded-md', 'rounded-xl', 'rounded-2xl', 'animate-gradient-xy']);
    expect(css).toContain('--radius-md: 0.5rem;');
    expect(css).toContain('--radius-xl: 1rem;');
    expect(css).toContain('--radius-2xl: 1rem;');
    expect(css).toMatch(/@keyframes gradient-xy/);
    expect(rulesFor(css, 'animate-gradient-xy')).toHaveLength(1);
  });

  it('gives the web view colours it can read, custom properties and shades included', () => {
    const css = lowered(build(['bg-ov-orange/20', 'text-primary']));
    // A hex value precedes every oklch token.
    expect(css).toMatch(/--color-ov-orange:#[0-9a-f]{6}/);
    expect(css).toMatch(/--color-primary:#[0-9a-f]{6}/);
    const shade = rulesFor(css, 'bg-ov-orange/20');
    expect(shade[0]).toMatch(/background-color:#[0-9a-f]{8}/);
    expect(css).not.toContain('oklch(');
  });

  it('lets rotation, translation and scale classes drive the transform where the web view lacks their properties', () => {
    const css = build(['rotate-45', '-translate-x-1/2', 'scale-95']);
    expect(css).toMatch(/@supports not \(translate: 0\)/);
    expect(rulesFor(css, 'rotate-45').join('')).toContain('--tw-rotate: calc(45 * 1deg)');
  });

  it('draws placeholders in the muted text colour, not in the typed text colour', () => {
    const css = lowered(build([]));
    expect(css).toMatch(/input::placeholder,textarea::placeholder\{color:var\(--color-muted-foreground\)/);
  });

  it('rings Play when it has the keyboard focus', () => {
    const css = lowered(build(PLAY_FOCUS_RING.split(' ')));
    const ring = rulesFor(css, 'focus-visible:ring-4');
    expect(ring.join('')).toMatch(/:focus-visible\{[^}]*box-shadow/);
    expect(rulesFor(css, 'focus-visible:ring-white').join('')).toMatch(/:focus-visible\{--tw-ring-color:(#fff|var\(--color-white\))/);
  });

  it('keeps the component classes', () => {
    const css = build([]);
    for (const name of ['btn-primary-action', 'scrollbar-hide', 'type-vanilla', 'type-fabric', 'type-forge', 'type-neoforge', 'type-quilt']) {
      expect(rulesFor(css, name).length, name).toBeGreaterThan(0);
    }
  });
});
