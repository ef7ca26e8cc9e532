// The mod manager of a Fabric or NeoForge profile: what its mods folder
// holds, local JAR files added, the mod repository searched page by page,
// a mod's details with its dependencies, installs with dependencies and
// removals. Repository texts are shown as plain text.

import { Download, FolderOpen, FolderPlus, Loader2, Package, RefreshCw, Search, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type UIEvent } from 'react';
import { Button } from '../../components/Button';
import { ExternalLink } from '../../components/ExternalLink';
import { useToast } from '../../components/Toast';
import { Badge } from '../../components/ui/badge';
import { Modal } from '../../components/ui/dialog';
import { useTranslation } from '../../i18n';
import type { Profile } from '../../lib/types';
import { cn } from '../../lib/utils';
import {
  downloadsLabel,
  fileSizeLabel,
  installFailureToast,
  manualBaseName,
  missingRequired,
  MOD_PAGE_SIZE,
  pickedFileName,
  SEARCH_DELAY_MS,
  untrackedFiles,
} from './modManagerRules';
import type { CustomModInfo, DependencyInfo, ModSearchResult, SetAsideMods } from './modStore';
import { useProfilesDeps } from './profilesDeps';
import { ProgressBox } from './ProgressBox';

const MOD_SITE = 'https://modrinth.com';

function failureText(failure: unknown): string | null {
  if (failure instanceof Error) return failure.message || null;
  return typeof failure === 'string' && failure !== '' ? failure : null;
}

function ModIcon({ url, className }: { url?: string | null; className?: string }) {
  const [broken, setBroken] = useState(false);
  if (!url || broken) {
    return (
      <span className={cn('grid shrink-0 place-items-center rounded-lg bg-black/40 text-muted-foreground', className)}>
        <Package className="size-1/2" aria-hidden />
      </span>
    );
  }
  return <img src={url} alt="" className={cn('shrink-0 rounded-lg object-cover', className)} onError={() => setBroken(true)} />;
}

interface ListState {
  items: ModSearchResult[];
  offset: number;
  loading: boolean;
  hasMore: boolean;
}

const EMPTY_LIST: ListState = { items: [], offset: 0, loading: false, hasMore: true };

export function ModManager({ profile, onClose }: { profile: Profile; onClose: () => void }) {
  const deps = useProfilesDeps();
  const { t } = useTranslation();
  const { showToast } = useToast();
  const mods = deps.useModStore;
  const installProgress = mods((state) => state.installProgress);
  const loader = profile.modLoader || 'fabric';

  const [tab, setTab] = useState<'installed' | 'browse'>('installed');
  const [tracked, setTracked] = useState<CustomModInfo[]>([]);
  const [files, setFiles] = useState<string[]>([]);
  const [loadingInstalled, setLoadingInstalled] = useState(true);
  // What a new version, loader or preset moved out of the folder, and where to.
  const [setAside, setSetAside] = useState<SetAsideMods | null>(null);
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<ListState>(EMPTY_LIST);
  const [popular, setPopular] = useState<ListState>(EMPTY_LIST);
  const [loadingMore, setLoadingMore] = useState(false);
  const [selected, setSelected] = useState<ModSearchResult | null>(null);
  const [dependencies, setDependencies] = useState<DependencyInfo[]>([]);
  const [loadingDependencies, setLoadingDependencies] = useState(false);
  const [installing, setInstalling] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searching = useRef(false);
  // The text the user last left in the search field.
  const wantedQuery = useRef('');
  const popularLoading = useRef(false);
  const searchField = useRef<HTMLInputElement>(null);

  const loadInstalled = useCallback(async () => {
    setLoadingInstalled(true);
    try {
      const [custom, names] = await Promise.all([
        mods.getState().getProfileCustomMods(profile.id),
        mods.getState().getProfileModFiles(profile.id),
      ]);
      setTracked(custom);
      setFiles(names);
    } catch (failure) {
      deps.log.error('Failed to load installed mods:', failure);
    } finally {
      setLoadingInstalled(false);
    }
    await mods
      .getState()
      .getProfileSetAsideMods(profile.id)
      .then(setSetAside, (failure) => deps.log.warn('Failed to read the set-aside mods:', failure));
  }, [deps.log, mods, profile.id]);

  const openSetAside = async (folder: string) => {
    try {
      await deps.invoke('open_folder', { path: folder });
    } catch (failure) {
      showToast(failureText(failure) ?? String(failure), 'error');
    }
  };

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let live = true;
    void mods
      .getState()
      .setupProgressListener()
      .then((stop) => (live ? (unlisten = stop) : stop()));
    void loadInstalled();
    return () => {
      live = false;
      unlisten?.();
      if (searchTimer.current) clearTimeout(searchTimer.current);
    };
  }, [loadInstalled, mods]);

  const fetchPage = useCallback(
    (text: string, offset: number) => mods.getState().searchModrinthMods(text, profile.version, loader, MOD_PAGE_SIZE, offset),
    [loader, mods, profile.version],
  );

  const reloadPopular = useCallback(async () => {
    if (popularLoading.current) return;
    popularLoading.current = true;
    setPopular((list) => ({ ...list, loading: true }));
    try {
      const items = await fetchPage('', 0);
      setPopular({ items, offset: MOD_PAGE_SIZE, loading: false, hasMore: items.length === MOD_PAGE_SIZE });
    } catch (failure) {
      deps.log.error('Failed to load popular mods:', failure);
      setPopular((list) => ({ ...list, loading: false }));
    } finally {
      popularLoading.current = false;
    }
  }, [deps.log, fetchPage]);

  useEffect(() => {
    if (tab !== 'browse') return;
    void reloadPopular();
    const focus = setTimeout(() => searchField.current?.focus(), 100);
    return () => clearTimeout(focus);
  }, [reloadPopular, tab]);

  async function search(text: string) {
    if (text.trim() === '') {
      setResults(EMPTY_LIST);
      return;
    }
    if (searching.current) return;
    searching.current = true;
    setResults((list) => ({ ...list, loading: true }));
    try {
      const items = await fetchPage(text, 0);
      setResults({ items, offset: MOD_PAGE_SIZE, loading: false, hasMore: items.length === MOD_PAGE_SIZE });
    } catch {
      showToast(t('mods.searchFailed'), 'error');
    } finally {
      searching.current = false;
      setResults((list) => ({ ...list, loading: false }));
      setLoadingMore(false);
      // Typing while this search ran scheduled nothing: the results are for
      // an older text, so the field's text is searched after the pause.
      const wanted = wantedQuery.current;
      if (wanted !== text && wanted.trim() !== '' && !searchTimer.current) {
        searchTimer.current = setTimeout(() => void search(wanted), SEARCH_DELAY_MS);
      }
    }
  }

  function typed(text: string) {
    wantedQuery.current = text;
    setQuery(text);
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    if (searching.current) return;
    searchTimer.current = setTimeout(() => void search(text), SEARCH_DELAY_MS);
  }

  const showingSearch = query.trim() !== '';
  const shown = showingSearch ? results : popular;

  async function loadMore() {
    if (loadingMore || shown.loading || !shown.hasMore) return;
    if (!showingSearch && shown.items.length > 0 && shown.offset === 0) return;
    setLoadingMore(true);
    const setList = showingSearch ? setResults : setPopular;
    try {
      const items = await fetchPage(showingSearch ? query : '', shown.offset);
      setList((list) => ({ ...list, items: [...list.items, ...items], offset: list.offset + MOD_PAGE_SIZE, hasMore: items.length === MOD_PAGE_SIZE }));
    } catch (failure) {
      if (showingSearch) showToast(t('mods.searchFailed'), 'error');
      else deps.log.error('Failed to load more mods:', failure);
    } finally {
      setLoadingMore(false);
    }
  }

  function scrolled(event: UIEvent<HTMLDivElement>) {
    const box = event.currentTarget;
    if ((box.scrollTop + box.clientHeight) / box.scrollHeight > 0.5) void loadMore();
  }

  async function select(result: ModSearchResult) {
    setSelected(result);
    setDependencies([]);
    setLoadingDependencies(true);
    try {
      setDependencies(await mods.getState().getModDependencies(result.slug, profile.version, profile.id, loader));
    } catch (failure) {
      deps.log.error('Failed to load dependencies:', failure);
    } finally {
      setLoadingDependencies(false);
    }
  }

  async function install(result: ModSearchResult) {
    // The store keeps the last install's final step; a new install must not
    // show it as its own before its first step arrives.
    if (!mods.getState().isInstalling) mods.getState().resetInstallState();
    setInstalling(result.slug);
    try {
      const outcome = await mods.getState().installCustomMod(profile.id, result.slug, profile.version, true, loader);
      if (outcome.success) {
        showToast(t('mods.installSuccess', { name: result.title }), 'success');
        await loadInstalled();
        setSelected(null);
      } else if (outcome.error) {
        // The whole text, digests and all, goes to the log; the toast says it short.
        deps.log.warn(`Install of ${result.slug} failed: ${outcome.error}`);
        showToast(installFailureToast(outcome.error, t), 'error');
        // Dependencies that did install before the failure are listed.
        if (outcome.dependencies_installed.length > 0) await loadInstalled();
      }
    } catch (failure) {
      const text = failureText(failure);
      if (text) deps.log.warn(`Install of ${result.slug} failed: ${text}`);
      showToast(text ? installFailureToast(text, t) : t('mods.installFailed'), 'error');
    } finally {
      setInstalling(null);
    }
  }

  async function remove(slug: string, fromDetails: boolean) {
    const mod = tracked.find((entry) => entry.slug === slug);
    if (!mod) return;
    if (fromDetails) setRemoving(slug);
    try {
      await mods.getState().removeCustomMod(profile.id, slug);
      showToast(t('mods.removeSuccess', { name: mod.name }), 'success');
      await loadInstalled();
    } catch (failure) {
      showToast(failureText(failure) ?? t('mods.removeFailed'), 'error');
    } finally {
      setRemoving(null);
    }
  }

  async function addLocal() {
    try {
      const picked = await deps.invoke<string[] | string | null>('plugin:dialog|open', {
        options: { multiple: true, filters: [{ name: 'Minecraft Mod', extensions: ['jar'] }] },
      });
      const paths = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
      if (paths.length === 0) return;
      const names = new Set(tracked.map((mod) => mod.name.toLowerCase()));
      let added = 0;
      let skipped = 0;
      let failed = 0;
      for (const path of paths) {
        const base = manualBaseName(pickedFileName(path)).toLowerCase();
        if (names.has(base)) {
          skipped += 1;
          continue;
        }
        try {
          const mod = await mods.getState().installManualMod(profile.id, path);
          names.add(mod.name.toLowerCase());
          added += 1;
        } catch (failure) {
          deps.log.error('Failed to add mod file:', failure);
          failed += 1;
          if (paths.length === 1) showToast(failureText(failure) ?? t('mods.manualInstallFailed'), 'error');
        }
      }
      if (added > 0) showToast(t('mods.manualInstallSuccessCount', { count: added }), 'success');
      if (skipped > 0) showToast(t('mods.modAlreadyInstalled', { count: skipped }), 'info');
      if (failed > 0 && paths.length > 1) showToast(t('mods.manualInstallFailedCount', { count: failed }), 'error');
      await loadInstalled();
    } catch (failure) {
      showToast(failureText(failure) ?? t('mods.manualInstallFailed'), 'error');
    }
  }

  const others = untrackedFiles(files, tracked);
  const trackedSlugs = new Set(tracked.map((mod) => mod.slug));
  const selectedTracked = selected ? tracked.find((mod) => mod.slug === selected.slug) : undefined;
  const toInstall = missingRequired(dependencies);

  return (
    <Modal
      open
      onClose={onClose}
      testId="mod-manager"
      // Escape in the search field clears its text first; in an empty field
      // it closes the dialog like anywhere else, so the keyboard need not
      // walk every result to reach Close.
      onEscapeKeyDown={(event) => {
        if (event.target === searchField.current && searchField.current?.value) event.preventDefault();
      }}
      title={t('mods.managerTitle')}
      description={`${profile.name} • Minecraft ${profile.version}`}
      className="flex h-[80vh] w-[min(64rem,95vw)] max-w-none flex-col"
    >
      <div className="flex gap-2 border-b border-border/40 pb-2" role="tablist">
        {(['installed', 'browse'] as const).map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            data-testid={`mods-tab-${name}`}
            onClick={() => setTab(name)}
            className={cn('rounded-lg px-3 py-1.5 text-sm font-medium', tab === name ? 'bg-ov-orange text-black' : 'text-muted-foreground hover:bg-white/5')}
          >
            {name === 'installed' ? `${t('mods.installedTab')} (${files.length})` : t('mods.browseTab')}
          </button>
        ))}
      </div>

      {tab === 'installed' ? (
        <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto" data-testid="mods-installed">
          <div className="flex gap-2">
            <Button size="sm" data-testid="mods-add-manual" onClick={() => void addLocal()}>
              <FolderPlus />
              {t('mods.addManual')}
            </Button>
            <Button size="sm" variant="secondary" onClick={() => void loadInstalled()}>
              <RefreshCw />
              {t('common.refresh')}
            </Button>
          </div>
          {loadingInstalled ? (
            <Loader2 className="mx-auto size-6 animate-spin text-ov-orange" aria-label={t('common.loading')} />
          ) : (
            <>
              {tracked.length > 0 && (
                <section className="flex flex-col gap-2">
                  <h3 className="text-sm font-semibold">{t('mods.customMods')}</h3>
                  {tracked.map((mod) => (
                    <div key={mod.slug} data-testid="installed-mod" className="flex items-center gap-3 rounded-xl border border-border/40 bg-black/30 p-3">
                      <ModIcon url={mod.icon_url} className="size-10" />
                      <div className="min-w-0 flex-1">
                        <p className="truncate font-medium">{mod.name}</p>
                        <p className="truncate text-xs text-muted-foreground">
                          {mod.is_manual ? (
                            <>
                              {mod.filename}
                              {mod.file_size ? ` • ${fileSizeLabel(mod.file_size)}` : ''}{' '}
                              <Badge variant="outline">{t('mods.manual')}</Badge>
                            </>
                          ) : (
                            mod.version
                          )}
                        </p>
                      </div>
                      <Button size="icon-sm" variant="ghost" aria-label={t('common.delete')} data-testid="installed-mod-remove" onClick={() => void remove(mod.slug, false)}>
                        <Trash2 />
                      </Button>
                    </div>
                  ))}
                </section>
              )}
              {others.length > 0 && (
                <section className="flex flex-col gap-2">
                  <h3 className="text-sm font-semibold">{t('mods.presetMods')}</h3>
                  <ul className="grid grid-cols-2 gap-1 text-xs text-muted-foreground" data-testid="preset-mod-files">
                    {others.map((file) => (
                      <li key={file} className="truncate">
                        {file}
                      </li>
                    ))}
                  </ul>
                </section>
              )}
              {setAside && setAside.setAside.length > 0 && (
                <section className="flex flex-col gap-2 rounded-xl border border-border/40 bg-black/30 p-3" data-testid="set-aside-mods">
                  <h3 className="flex items-center justify-between gap-2 text-sm font-semibold">
                    {t('mods.setAsideTitle')}
                    <Button size="sm" variant="secondary" data-testid="set-aside-open" onClick={() => void openSetAside(setAside.folder)}>
                      <FolderOpen />
                      {t('common.open')}
                    </Button>
                  </h3>
                  <p className="text-xs text-muted-foreground">{t('mods.setAsideNote')}</p>
                  <p className="break-all text-xs text-muted-foreground" data-testid="set-aside-folder">
                    {setAside.folder}
                  </p>
                  <ul className="grid grid-cols-2 gap-1 text-xs">
                    {setAside.setAside.map((file) => (
                      <li key={file} className="truncate" title={file}>
                        {file}
                      </li>
                    ))}
                  </ul>
                </section>
              )}
              {files.length === 0 && (
                <div className="flex flex-col items-center gap-2 py-10 text-center">
                  <Package className="size-10 text-muted-foreground" aria-hidden />
                  <p className="font-semibold">{t('mods.noModsInstalled')}</p>
                  <p className="text-sm text-muted-foreground">{t('mods.noModsDescription')}</p>
                  <Button size="sm" onClick={() => void addLocal()}>
                    <FolderPlus />
                    {t('mods.addManual')}
                  </Button>
                </div>
              )}
            </>
          )}
        </div>
      ) : (
        <div className="grid min-h-0 flex-1 grid-cols-[3fr_2fr] gap-4" data-testid="mods-browse">
          <div className="flex min-h-0 flex-col gap-3">
            <label className="relative flex items-center">
              <Search className="absolute left-3 size-4 text-muted-foreground" aria-hidden />
              <input
                ref={searchField}
                data-testid="mods-search"
                value={query}
                placeholder={t('mods.searchPlaceholder')}
                onChange={(event) => typed(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' && !searching.current) {
                    if (searchTimer.current) clearTimeout(searchTimer.current);
                    void search(query);
                  } else if (event.key === 'Escape') {
                    if (searchTimer.current) clearTimeout(searchTimer.current);
                    searchTimer.current = null;
                    wantedQuery.current = '';
                    setQuery('');
                    setResults(EMPTY_LIST);
                    searchField.current?.focus();
                  }
                }}
                className="h-10 w-full rounded-lg border border-border bg-ov-dark-900 pr-9 pl-9 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ov-orange/50"
              />
              {shown.loading && <Loader2 className="absolute right-3 size-4 animate-spin text-ov-orange" aria-hidden />}
            </label>
            <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto pr-1" onScroll={scrolled} data-testid="mods-results">
              {!showingSearch && popular.items.length > 0 && <h3 className="text-sm font-semibold">{t('mods.popularMods')}</h3>}
              {shown.items.map((result) => (
                <button
                  key={result.project_id}
                  type="button"
                  data-testid="mod-result"
                  onClick={() => void select(result)}
                  className={cn(
                    'flex items-center gap-3 rounded-xl border p-3 text-left transition-colors',
                    selected?.project_id === result.project_id ? 'border-ov-orange/70 bg-ov-orange/10' : 'border-border/40 bg-black/30 hover:border-ov-orange/40',
                  )}
                >
                  <ModIcon url={result.icon_url} className="size-10" />
                  <span className="min-w-0 flex-1">
                    <span className="flex items-center gap-2">
                      <span className="truncate font-medium">{result.title}</span>
                      {trackedSlugs.has(result.slug) && <Badge>{t('mods.installed')}</Badge>}
                      {!result.is_compatible && <Badge variant="destructive">{t('mods.notCompatible')}</Badge>}
                    </span>
                    <span className="block truncate text-xs text-muted-foreground">
                      {result.author} • <Download className="inline size-3" aria-hidden /> {downloadsLabel(result.downloads)}
                    </span>
                  </span>
                  {installing === result.slug && <Loader2 className="size-4 animate-spin text-ov-orange" aria-hidden />}
                </button>
              ))}
              {loadingMore && (
                <p className="flex items-center justify-center gap-2 py-2 text-sm text-muted-foreground">
                  <Loader2 className="size-4 animate-spin" aria-hidden />
                  {t('common.loading')}
                </p>
              )}
              {!shown.hasMore && shown.items.length > 0 && <p className="py-2 text-center text-xs text-muted-foreground">{t('mods.noMoreResults')}</p>}
              {shown.items.length === 0 &&
                (shown.loading ? (
                  <p className="py-6 text-center text-sm text-muted-foreground">{t('common.loading')}</p>
                ) : showingSearch ? (
                  <p className="py-6 text-center text-sm text-muted-foreground">{t('mods.noResults')}</p>
                ) : null)}
            </div>
          </div>

          <aside className="flex min-h-0 flex-col gap-3 overflow-y-auto rounded-xl border border-border/40 bg-black/30 p-4" data-testid="mod-details">
            {!selected ? (
              <p className="m-auto text-sm text-muted-foreground">{t('mods.selectModPrompt')}</p>
            ) : (
              <>
                <div className="flex items-center gap-3">
                  <ModIcon url={selected.icon_url} className="size-14" />
                  <div className="min-w-0">
                    <p className="truncate text-lg font-semibold">{selected.title}</p>
                    <p className="truncate text-xs text-muted-foreground">
                      {selected.author} • {downloadsLabel(selected.downloads)} •{' '}
                      <ExternalLink href={`${MOD_SITE}/mod/${encodeURIComponent(selected.slug)}`}>Modrinth</ExternalLink>
                    </p>
                  </div>
                </div>
                <p className="text-sm whitespace-pre-line text-muted-foreground">{selected.description}</p>
                {selected.compatible_version && (
                  <div>
                    <h4 className="text-xs font-semibold uppercase">{t('mods.version')}</h4>
                    <p className="text-sm">{selected.compatible_version.version_number}</p>
                  </div>
                )}
                {loadingDependencies || dependencies.length > 0 ? (
                  <div data-testid="mod-dependencies">
                    <h4 className="text-xs font-semibold uppercase">{t('mods.dependencies')}</h4>
                    {loadingDependencies && <Loader2 className="size-4 animate-spin text-ov-orange" aria-hidden />}
                    <ul className="flex flex-col gap-1 text-sm">
                      {dependencies.map((dependency) => (
                        <li key={dependency.slug} className="flex items-center justify-between gap-2">
                          <span className="truncate">{dependency.name}</span>
                          {dependency.is_already_installed ? (
                            <Badge aria-label={t('mods.alreadyInstalled')}>✓</Badge>
                          ) : (
                            <Badge variant="outline">{dependency.is_required ? t('mods.required') : t('mods.optional')}</Badge>
                          )}
                        </li>
                      ))}
                    </ul>
                  </div>
                ) : (
                  <p className="text-xs text-muted-foreground">{t('mods.noDependencies')}</p>
                )}
                {selected.categories.length > 0 && (
                  <div>
                    <h4 className="text-xs font-semibold uppercase">{t('mods.categories')}</h4>
                    <div className="mt-1 flex flex-wrap gap-1">
                      {selected.categories.slice(0, 5).map((category) => (
                        <Badge key={category} variant="secondary">
                          {category}
                        </Badge>
                      ))}
                    </div>
                  </div>
                )}
                <div className="mt-auto" data-testid="mod-action">
                  {installing === selected.slug && installProgress ? (
                    <ProgressBox testId="mod-install-progress" label={installProgress.status} percent={installProgress.current} />
                  ) : selectedTracked ? (
                    <div className="flex gap-2">
                      <Button className="flex-1" disabled>
                        {t('mods.installed')}
                      </Button>
                      <Button variant="destructive" data-testid="mod-remove" aria-label={t('common.delete')} onClick={() => void remove(selected.slug, true)}>
                        {removing === selected.slug ? <Loader2 className="animate-spin" /> : <Trash2 />}
                      </Button>
                    </div>
                  ) : selected.is_compatible ? (
                    <Button
                      className="btn-primary-action w-full text-black"
                      data-testid="mod-install"
                      disabled={installing === selected.slug}
                      onClick={() => void install(selected)}
                    >
                      {installing === selected.slug ? <Loader2 className="animate-spin" /> : <Download />}
                      {toInstall > 0 ? t('mods.installWithDeps', { count: toInstall }) : t('mods.install')}
                    </Button>
                  ) : (
                    <div className="flex flex-col gap-1">
                      <Button className="w-full" disabled>
                        {t('mods.notAvailable')}
                      </Button>
                      <p className="text-center text-xs text-muted-foreground">{t('mods.notAvailableFor', { version: profile.version })}</p>
                    </div>
                  )}
                </div>
              </>
            )}
          </aside>
        </div>
      )}

      <p className="border-t border-border/40 pt-2 text-xs text-muted-foreground">{t('mods.versionWarning', { version: profile.version })}</p>
    </Modal>
  );
}
