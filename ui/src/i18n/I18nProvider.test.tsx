// @vitest-environment jsdom
import { act, cleanup, render, renderHook, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { analytics } from '../lib/analytics';
import { I18nProvider, TABLE_TIME_LIMIT_MS, useTranslation, type TranslationTables } from './I18nProvider';
import { loadTable, type LanguageCode } from './languages';
import { en } from './locales/en';
import type { TranslationTable } from './types';
import type { LanguageUsageEvents } from './usageEvents';

function recordingUsageEvents() {
  const tracked: Array<[string, Record<string, unknown> | undefined]> = [];
  const languages: string[] = [];
  const events: LanguageUsageEvents = {
    track: (eventType, properties) => tracked.push([eventType, properties]),
    setLanguage: (language) => languages.push(language),
  };
  return { events, tracked, languages };
}

function withProvider(events: LanguageUsageEvents) {
  return ({ children }: { children: ReactNode }) => <I18nProvider usageEvents={events}>{children}</I18nProvider>;
}

beforeEach(() => {
  localStorage.clear();
});

// Renders the hook and waits until the provider has its start language's table.
async function renderTranslation(wrapper: ({ children }: { children: ReactNode }) => ReactNode) {
  const rendered = renderHook(() => useTranslation(), { wrapper });
  await waitFor(() => expect(rendered.result.current).not.toBeNull());
  return rendered;
}

// Chooses a language and waits until its table is on screen.
async function choose(result: { current: ReturnType<typeof useTranslation> }, code: Parameters<ReturnType<typeof useTranslation>['setLanguage']>[0]) {
  await act(async () => result.current.setLanguage(code));
  await waitFor(() => expect(result.current.language).toBe(code));
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('useTranslation', () => {
  it('refuses to run outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useTranslation())).toThrow('useTranslation must be used within an I18nProvider');
  });
});

describe('I18nProvider', () => {
  it('starts in the stored language, else the browser language, else English', async () => {
    const usage = recordingUsageEvents();
    localStorage.setItem('orvalis-language', 'de');
    const stored = await renderTranslation(withProvider(usage.events));
    expect(stored.result.current.language).toBe('de');
    expect(stored.result.current.t('nav.settings')).not.toBe('nav.settings');
    stored.unmount();

    localStorage.setItem('orvalis-language', 'xx');
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('fr-CA');
    const browser = await renderTranslation(withProvider(usage.events));
    expect(browser.result.current.language).toBe('fr');
    browser.unmount();

    vi.spyOn(navigator, 'language', 'get').mockReturnValue('ja-JP');
    const fallback = renderHook(() => useTranslation(), { wrapper: withProvider(usage.events) });
    expect(fallback.result.current.language).toBe('en');
    expect(fallback.result.current.t('nav.settings')).toBe('Settings');
  });

  it('tells the usage-event client the language at start', async () => {
    const usage = recordingUsageEvents();
    localStorage.setItem('orvalis-language', 'ru');
    await renderTranslation(withProvider(usage.events));
    expect(usage.languages).toContain('ru');
    expect(usage.tracked).toEqual([]);
  });

  it('switches language, stores the choice and records one language change', async () => {
    const usage = recordingUsageEvents();
    localStorage.setItem('orvalis-language', 'en');
    const { result } = renderHook(() => useTranslation(), { wrapper: withProvider(usage.events) });
    const englishT = result.current.t;

    await choose(result, 'pl');

    expect(result.current.language).toBe('pl');
    expect(localStorage.getItem('orvalis-language')).toBe('pl');
    expect(usage.tracked).toEqual([['language_change', { fromLanguage: 'en', toLanguage: 'pl' }]]);
    expect(usage.languages[usage.languages.length - 1]).toBe('pl');
    // The lookup changes with the language, so memoised texts follow it.
    expect(result.current.t).not.toBe(englishT);
  });

  it('does nothing when the current language is chosen again', async () => {
    const usage = recordingUsageEvents();
    localStorage.setItem('orvalis-language', 'es');
    const { result } = await renderTranslation(withProvider(usage.events));
    const before = result.current;
    localStorage.removeItem('orvalis-language');

    act(() => result.current.setLanguage('es'));

    expect(usage.tracked).toEqual([]);
    expect(localStorage.getItem('orvalis-language')).toBeNull();
    expect(result.current.t).toBe(before.t);
  });

  it('ignores a code that is not one of the nine languages', () => {
    const usage = recordingUsageEvents();
    localStorage.setItem('orvalis-language', 'en');
    const { result } = renderHook(() => useTranslation(), { wrapper: withProvider(usage.events) });

    act(() => result.current.setLanguage('xx' as never));

    expect(result.current.language).toBe('en');
    expect(localStorage.getItem('orvalis-language')).toBe('en');
    expect(usage.tracked).toEqual([]);
  });

  it('re-renders its components with the new texts', async () => {
    const usage = recordingUsageEvents();
    localStorage.setItem('orvalis-language', 'en');
    function Label() {
      const { t } = useTranslation();
      return <span data-testid="label">{t('profiles.deleteProfileConfirm', { name: 'A' })}</span>;
    }
    let chooseHere: ((code: 'en' | 'de') => void) | undefined;
    function Chooser() {
      chooseHere = useTranslation().setLanguage;
      return null;
    }
    render(
      <I18nProvider usageEvents={usage.events}>
        <Label />
        <Chooser />
      </I18nProvider>,
    );
    const english = screen.getByTestId('label').textContent;
    expect(english).toBe('Are you sure you want to delete the profile "A"? This action cannot be undone.');

    await act(async () => chooseHere!('de'));

    await waitFor(() => expect(screen.getByTestId('label').textContent).not.toBe(english));
    const german = screen.getByTestId('label').textContent;
    expect(german).not.toBe(english);
    expect(german).toContain('A');
  });

  it("records on the page's usage-event client unless given another", async () => {
    localStorage.setItem('orvalis-language', 'fr');
    const queued = analytics.queue.length;
    const { result } = await renderTranslation(I18nProvider);
    expect(analytics.language).toBe('fr');

    await choose(result, 'nl');

    expect(analytics.language).toBe('nl');
    const recorded = analytics.queue.slice(queued);
    expect(recorded.map((event) => [event.eventType, event.metadata])).toEqual([
      ['language_change', { fromLanguage: 'fr', toLanguage: 'nl' }],
    ]);
    // The event still carries the language it was recorded in.
    expect(recorded[0].language).toBe('fr');
  });

  it('keeps working when local storage refuses access', async () => {
    const usage = recordingUsageEvents();
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('nl-BE');
    const { result } = await renderTranslation(withProvider(usage.events));
    expect(result.current.language).toBe('nl');
    await choose(result, 'en');
  });

  it('draws nothing until the start language has its texts, and lets the latest choice win', async () => {
    const usage = recordingUsageEvents();
    localStorage.setItem('orvalis-language', 'hi');
    const drawn = render(
      <I18nProvider usageEvents={usage.events}>
        <span data-testid="drawn">x</span>
      </I18nProvider>,
    );
    expect(drawn.queryByTestId('drawn')).toBeNull();
    await waitFor(() => expect(drawn.getByTestId('drawn')).not.toBeNull());
    drawn.unmount();

    localStorage.setItem('orvalis-language', 'en');
    const { result } = renderHook(() => useTranslation(), { wrapper: withProvider(usage.events) });
    // Russian is asked for first, then Polish: Polish stays whichever table arrives last.
    await act(async () => {
      result.current.setLanguage('ru');
      result.current.setLanguage('pl');
    });
    await waitFor(() => expect(result.current.language).toBe('pl'));
    // Once the Russian table is surely here too, Polish is still shown.
    await act(async () => {
      await loadTable('ru');
    });
    expect(result.current.language).toBe('pl');
    expect(localStorage.getItem('orvalis-language')).toBe('pl');
  });
});

// Tables that arrive when the test says so (or never).
function heldTables() {
  const held = new Map<LanguageCode, { resolve: (table: TranslationTable) => void; reject: (error: unknown) => void }>();
  const asked: LanguageCode[] = [];
  const tables: TranslationTables = {
    loaded: (code) => (code === 'en' ? en : undefined),
    load: (code) => {
      if (code === 'en') return Promise.resolve(en);
      asked.push(code);
      return new Promise<TranslationTable>((resolve, reject) => held.set(code, { resolve, reject }));
    },
  };
  const russian: TranslationTable = { nav: { settings: 'Настройки' } };
  return { tables, asked, arrive: (code: LanguageCode) => held.get(code)!.resolve(russian) };
}

describe('I18nProvider: choices whose table is on its way', () => {
  it('a return to the language on screen wins over a table that arrives later', async () => {
    const usage = recordingUsageEvents();
    localStorage.setItem('orvalis-language', 'en');
    const held = heldTables();
    const { result } = renderHook(() => useTranslation(), {
      wrapper: ({ children }) => (
        <I18nProvider usageEvents={usage.events} tables={held.tables}>
          {children}
        </I18nProvider>
      ),
    });
    act(() => result.current.setLanguage('ru'));
    act(() => result.current.setLanguage('en'));
    await act(async () => held.arrive('ru'));
    expect(result.current.language).toBe('en');
    expect(result.current.t('nav.settings')).toBe('Settings');
    expect(localStorage.getItem('orvalis-language')).toBe('en');
    expect(usage.tracked).toEqual([]);

    // Russian chosen again is fetched again and shown.
    act(() => result.current.setLanguage('ru'));
    await act(async () => held.arrive('ru'));
    expect(result.current.language).toBe('ru');
    expect(held.asked).toEqual(['ru', 'ru']);
  });

  describe('a table that never arrives', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it('holds the start for 10 s at most, then English shows and the failure is logged', async () => {
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      localStorage.setItem('orvalis-language', 'ru');
      const held = heldTables();
      const drawn = render(
        <I18nProvider usageEvents={recordingUsageEvents().events} tables={held.tables}>
          <span data-testid="drawn">x</span>
        </I18nProvider>,
      );
      await act(async () => vi.advanceTimersByTimeAsync(TABLE_TIME_LIMIT_MS - 1));
      expect(drawn.queryByTestId('drawn')).toBeNull();
      await act(async () => vi.advanceTimersByTimeAsync(1));
      expect(drawn.getByTestId('drawn')).not.toBeNull();
      expect(errors).toHaveBeenCalledWith('Failed to load the ru translations, showing English:', expect.any(Error));
      // Arriving after all, the table changes nothing.
      await act(async () => held.arrive('ru'));
      expect(localStorage.getItem('orvalis-language')).toBe('ru');
    });

    it('drops a chosen language after 10 s, logs it, and lets it be chosen again', async () => {
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      localStorage.setItem('orvalis-language', 'en');
      const held = heldTables();
      const { result } = renderHook(() => useTranslation(), {
        wrapper: ({ children }) => (
          <I18nProvider usageEvents={recordingUsageEvents().events} tables={held.tables}>
            {children}
          </I18nProvider>
        ),
      });
      act(() => result.current.setLanguage('ru'));
      await act(async () => vi.advanceTimersByTimeAsync(TABLE_TIME_LIMIT_MS));
      expect(errors).toHaveBeenCalledWith('Failed to load the ru translations:', expect.any(Error));
      await act(async () => held.arrive('ru'));
      expect(result.current.language).toBe('en');
      act(() => result.current.setLanguage('ru'));
      expect(held.asked).toEqual(['ru', 'ru']);
    });
  });
});
