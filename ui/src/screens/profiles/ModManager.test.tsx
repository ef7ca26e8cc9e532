// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { ToastProvider } from '../../components/Toast';
import { I18nProvider } from '../../i18n';
import { fakeLauncher } from '../../lib/testing/fakeLauncher';
import type { Profile } from '../../lib/types';
import { createProfileStore } from '../../stores/profileStore';
import { createSettingsStore } from '../../stores/settingsStore';
import { createVersionStore } from '../../stores/versionStore';
import { ModManager } from './ModManager';
import { createModStore, type CustomModInfo, type ModSearchResult } from './modStore';
import { ProfilesDepsProvider } from './profilesDeps';
import { setUpScreenTests } from '../../lib/testing/screenTests';

setUpScreenTests();

const profile: Profile = { id: 'pack', name: 'Pack', accountId: '', version: '1.21.4', javaPath: 'auto', memory: 4096, createdAt: '', modLoader: 'fabric' };

function result(slug: string, extra: Partial<ModSearchResult> = {}): ModSearchResult {
  return {
    project_id: `id-${slug}`,
    slug,
    title: slug[0].toUpperCase() + slug.slice(1),
    description: `About ${slug}`,
    author: 'someone',
    downloads: 1_234_567,
    categories: ['optimization'],
    compatible_version: { version_number: '1.0.0' },
    is_compatible: true,
    icon_url: null,
    ...extra,
  };
}

// A repository of a few mods and a profile whose mods folder holds the
// HUD build; installs put the mod and its dependency in the folder.
function setup(catalogue: ModSearchResult[] = [result('sodium'), result('iris')], overrides: Parameters<typeof fakeLauncher>[0] = {}) {
  const folder = { tracked: [] as CustomModInfo[], files: ['orvalis-hud.jar'] };
  const launcher = fakeLauncher({
    search_modrinth_mods: ({ query, offset }) =>
      offset === 0 ? catalogue.filter((mod) => mod.slug.includes(String(query))) : [],
    get_mod_dependencies: ({ slug }) =>
      slug === 'iris'
        ? [
            { slug: 'sodium', name: 'Sodium', is_required: true, is_already_installed: false },
            { slug: 'modmenu', name: 'Mod Menu', is_required: false, is_already_installed: false },
          ]
        : [],
    install_custom_mod: ({ slug }) => {
      for (const name of slug === 'iris' ? ['iris', 'sodium'] : [String(slug)]) {
        folder.tracked.push({ slug: name, name: name.toUpperCase(), filename: `${name}.jar`, version: '1.0.0', is_manual: false });
        folder.files.push(`${name}.jar`);
      }
      return { success: true, dependencies_installed: [], mod_info: null };
    },
    get_profile_custom_mods: () => [...folder.tracked],
    get_profile_mod_files: () => [...folder.files],
    remove_custom_mod: ({ slug }) => {
      folder.tracked = folder.tracked.filter((mod) => mod.slug !== slug);
      folder.files = folder.files.filter((file) => file !== `${slug}.jar`);
      return null;
    },
    install_manual_mod: ({ sourcePath }) => {
      if (!String(sourcePath).endsWith('.jar')) throw 'Only .jar files are supported';
      const mod = { slug: 'local', name: 'lithium-fabric', filename: 'lithium-fabric-1.0.jar', version: '', is_manual: true, file_size: 2_500_000 };
      folder.tracked.push(mod);
      folder.files.push(mod.filename);
      return mod;
    },
    ...overrides,
  });
  const storeDeps = { invoke: launcher.invoke, listen: launcher.listen, log: launcher.log, track: launcher.track, now: launcher.now };
  const modStore = createModStore(storeDeps);
  const deps = {
    useProfileStore: createProfileStore(storeDeps),
    useSettingsStore: createSettingsStore(storeDeps),
    useVersionStore: createVersionStore(storeDeps),
    useModStore: modStore,
    // The mod manager reads no accounts.
    accounts: () => {
      throw new Error('no accounts here');
    },
    onAccountChanged: () => () => undefined,
    invoke: launcher.invoke,
    listen: launcher.listen,
    log: launcher.log,
    now: launcher.now,
    random: () => 0.5,
  };
  const onClose = vi.fn();
  render(
    <I18nProvider usageEvents={{ track: () => undefined, setLanguage: () => undefined }}>
      <ToastProvider>
        <ProfilesDepsProvider deps={deps}>
          <MemoryRouter>
            <ModManager profile={profile} onClose={onClose} />
          </MemoryRouter>
        </ProfilesDepsProvider>
      </ToastProvider>
    </I18nProvider>,
  );
  return { launcher, folder, onClose };
}

const toasts = () => screen.queryAllByTestId('toast').map((toast) => toast.textContent);

describe('mod manager', () => {
  it('searches, installs a mod with its dependency, lists both as installed and removes one', async () => {
    const { launcher, folder } = setup();
    await waitFor(() => expect(screen.getByTestId('mods-tab-installed').textContent).toBe('Installed (1)'));
    expect(within(screen.getByTestId('preset-mod-files')).getByText('orvalis-hud.jar')).toBeTruthy();

    fireEvent.click(screen.getByTestId('mods-tab-browse'));
    await waitFor(() => expect(screen.getAllByTestId('mod-result')).toHaveLength(2));
    expect(launcher.callsTo('search_modrinth_mods')[0]).toEqual({ query: '', minecraftVersion: '1.21.4', loader: 'fabric', limit: 20, offset: 0 });
    expect(screen.getByText('No more mods to load')).toBeTruthy();

    fireEvent.change(screen.getByTestId('mods-search'), { target: { value: 'iris' } });
    fireEvent.keyDown(screen.getByTestId('mods-search'), { key: 'Enter' });
    await waitFor(() => expect(screen.getAllByTestId('mod-result')).toHaveLength(1));
    fireEvent.click(screen.getByTestId('mod-result'));
    const install = await screen.findByTestId('mod-install');
    await waitFor(() => expect(install.textContent).toContain('Install with 1 dependencies'));
    expect(within(screen.getByTestId('mod-dependencies')).getByText('Optional')).toBeTruthy();

    fireEvent.click(install);
    await waitFor(() => expect(toasts()).toContain('Iris installed successfully'));
    expect(launcher.callsTo('install_custom_mod')).toEqual([
      { profileId: 'pack', slug: 'iris', minecraftVersion: '1.21.4', installDependencies: true, modLoader: 'fabric' },
    ]);
    expect(screen.getByText('Select a mod to view details')).toBeTruthy();

    fireEvent.click(screen.getByTestId('mods-tab-installed'));
    await waitFor(() => expect(screen.getAllByTestId('installed-mod').map((card) => card.textContent)).toEqual(['IRIS1.0.0', 'SODIUM1.0.0']));
    fireEvent.click(screen.getAllByTestId('installed-mod-remove')[1]);
    await waitFor(() => expect(screen.getAllByTestId('installed-mod')).toHaveLength(1));
    expect(toasts()).toContain('SODIUM removed successfully');
    expect(folder.files).toEqual(['orvalis-hud.jar', 'iris.jar']);
  });

  it("shows no progress of the previous install while a new one waits for its first step", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const { launcher } = setup([result('sodium'), result('iris')], {
      install_custom_mod: ({ slug }) => {
        if (slug === 'sodium') {
          launcher.emit('mod-install-progress', { status: 'Complete!', current: 100, total: 100, item: 'sodium' });
          return { success: true, dependencies_installed: [], mod_info: null };
        }
        return new Promise((resolve) => (answer = resolve));
      },
    });
    fireEvent.click(await screen.findByTestId('mods-tab-browse'));
    await waitFor(() => expect(screen.getAllByTestId('mod-result')).toHaveLength(2));
    fireEvent.click(screen.getAllByTestId('mod-result')[0]);
    fireEvent.click(await screen.findByTestId('mod-install'));
    await waitFor(() => expect(toasts()).toContain('Sodium installed successfully'));

    fireEvent.click(screen.getAllByTestId('mod-result')[1]);
    fireEvent.click(await screen.findByTestId('mod-install'));
    await waitFor(() => expect(launcher.callsTo('install_custom_mod')).toHaveLength(2));
    expect(screen.queryByTestId('mod-install-progress')).toBeNull();
    act(() => launcher.emit('mod-install-progress', { status: 'Installing iris...', current: 50, total: 100, item: 'iris' }));
    expect((await screen.findByTestId('mod-install-progress')).textContent).toContain('Installing iris...');
    await act(async () => answer({ success: true, dependencies_installed: [], mod_info: null }));
  });

  it('waits for the typing to pause and searches once for the last text', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { launcher } = setup();
    fireEvent.click(await screen.findByTestId('mods-tab-browse'));
    await waitFor(() => expect(screen.getAllByTestId('mod-result')).toHaveLength(2));
    fireEvent.change(screen.getByTestId('mods-search'), { target: { value: 'sod' } });
    act(() => vi.advanceTimersByTime(300));
    fireEvent.change(screen.getByTestId('mods-search'), { target: { value: 'sodium' } });
    act(() => vi.advanceTimersByTime(600));
    await waitFor(() => expect(screen.getAllByTestId('mod-result')).toHaveLength(1));
    expect(launcher.callsTo('search_modrinth_mods').map((call) => call.query)).toEqual(['', 'sodium']);
  });

  it('searches the text typed while a search ran, once that search ends', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { launcher } = setup();
    const matching = (query: string) => [result('sodium'), result('iris')].filter((mod) => mod.slug.includes(query));
    let finishFirst = () => undefined as void;
    launcher.handlers.search_modrinth_mods = ({ query }) =>
      query === 'i' ? new Promise((resolve) => (finishFirst = () => resolve(matching('i')))) : matching(String(query));
    fireEvent.click(await screen.findByTestId('mods-tab-browse'));
    await waitFor(() => expect(screen.getAllByTestId('mod-result')).toHaveLength(2));
    const field = screen.getByTestId('mods-search');
    fireEvent.change(field, { target: { value: 'i' } });
    act(() => vi.advanceTimersByTime(600));
    await waitFor(() => expect(launcher.callsTo('search_modrinth_mods').map((call) => call.query)).toEqual(['', 'i']));
    fireEvent.change(field, { target: { value: 'iris' } });
    await act(async () => finishFirst());
    act(() => vi.advanceTimersByTime(600));
    await waitFor(() => expect(screen.getAllByTestId('mod-result').map((card) => card.textContent)).toEqual([expect.stringContaining('Iris')]));
    expect(launcher.callsTo('search_modrinth_mods').map((call) => call.query)).toEqual(['', 'i', 'iris']);
  });

  it('clears the search on Escape in the field and stays open; Escape in the empty field or elsewhere closes', async () => {
    const { launcher, onClose } = setup();
    fireEvent.click(await screen.findByTestId('mods-tab-browse'));
    await waitFor(() => expect(screen.getAllByTestId('mod-result')).toHaveLength(2));
    const field = screen.getByTestId('mods-search') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'iris' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(screen.getAllByTestId('mod-result')).toHaveLength(1));
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field.value).toBe('');
    expect(screen.getByTestId('mod-manager')).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    // Back to the popular list, and no search of the old text comes later.
    await waitFor(() => expect(screen.getAllByTestId('mod-result')).toHaveLength(2));
    expect(launcher.callsTo('search_modrinth_mods').map((call) => call.query)).toEqual(['', 'iris']);
    // The field is empty now: the next Escape closes the dialog.
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(screen.getByTestId('mods-tab-browse'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('shows repository texts as text, never as markup', async () => {
    setup([result('evil', { title: '<img src=x onerror="alert(1)">Evil', description: '<b>bold</b> claims' })]);
    fireEvent.click(await screen.findByTestId('mods-tab-browse'));
    const card = await screen.findByTestId('mod-result');
    expect(card.querySelector('img')).toBeNull();
    expect(card.textContent).toContain('<img src=x onerror="alert(1)">Evil');
    fireEvent.click(card);
    const details = await screen.findByTestId('mod-details');
    expect(details.querySelector('b')).toBeNull();
    expect(details.textContent).toContain('<b>bold</b> claims');
  });

  it.each([
    ['a refused install shows its error and keeps the selection', { success: false, error: 'No compatible version' }, 'No compatible version'],
    ['a failing install shows the failure', null, 'Download failed'],
    [
      'a dependency that arrived damaged is named in a short sentence, without its digests',
      { success: false, dependencies_installed: [], error: `Required dependency base-api could not be installed: Failed after 3 attempts: SHA512 mismatch: expected ${'a'.repeat(128)}, got ${'b'.repeat(128)}` },
      'Required dependency base-api could not be installed. The downloaded file was corrupted during transfer.',
    ],
  ])('%s', async (_case, answer, message) => {
    const { launcher } = setup();
    launcher.handlers.install_custom_mod = () => {
      if (!answer) throw 'Download failed';
      return answer;
    };
    fireEvent.click(await screen.findByTestId('mods-tab-browse'));
    fireEvent.click((await screen.findAllByTestId('mod-result'))[0]);
    fireEvent.click(await screen.findByTestId('mod-install'));
    await waitFor(() => expect(toasts()).toContain(message));
    expect(screen.getByTestId('mod-install')).toBeTruthy();
  });

  it('skips a local file whose mod the launcher already stores under the name it gives that file', async () => {
    const stored: CustomModInfo = { slug: 'mod', name: 'mod', filename: 'mod-v1.2-extra.jar', version: 'manual', is_manual: true };
    const { launcher } = setup(undefined, { get_profile_custom_mods: () => [stored], get_profile_mod_files: () => [stored.filename] });
    launcher.handlers['plugin:dialog|open'] = () => ['/downloads/mod-v1.2-extra.jar'];
    await screen.findByTestId('installed-mod');
    fireEvent.click(await screen.findByTestId('mods-add-manual'));
    await waitFor(() => expect(toasts()).toContain('1 mod(s) skipped (already installed)'));
    expect(launcher.callsTo('install_manual_mod')).toEqual([]);
  });

  it('adds local files, skipping one already tracked under the same base name', async () => {
    const { launcher } = setup();
    launcher.handlers['plugin:dialog|open'] = () => ['/downloads/lithium-fabric-1.0.jar', '/other/lithium-fabric-2.0.jar'];
    fireEvent.click(await screen.findByTestId('mods-add-manual'));
    await waitFor(() => expect(launcher.names()).toContain('install_manual_mod'))
    await waitFor(() => expect(toasts()).toEqual(expect.arrayContaining(['1 mod(s) added successfully', '1 mod(s) skipped (already installed)'])));
    expect(launcher.callsTo('install_manual_mod')).toEqual([{ profileId: 'pack', sourcePath: '/downloads/lithium-fabric-1.0.jar' }]);
    const card = await screen.findByTestId('installed-mod');
    expect(card.textContent).toContain('lithium-fabric-1.0.jar • 2.5 MB');
    expect(within(card).getByText('Manual')).toBeTruthy();
  });

  // After a new version, loader or preset moved files out, the manager says
  // where they went and opens that folder.
  it('names the files set aside and where they are', async () => {
    const folder = '/home/player/.orvalis/profiles/pack/mods-set-aside';
    const { launcher } = setup(undefined, {
      get_profile_set_aside_mods: () => ({ folder, setAside: ['Dropped-By-Hand.jar', 'sodium-1.0.0.jar.disabled'], toSetAside: [] }),
      open_folder: () => null,
    });
    const section = await screen.findByTestId('set-aside-mods');
    expect(section.textContent).toContain('"mods-set-aside"');
    expect(within(section).getByTestId('set-aside-folder').textContent).toBe(folder);
    expect(within(section).getAllByRole('listitem').map((item) => item.textContent)).toEqual(['Dropped-By-Hand.jar', 'sodium-1.0.0.jar.disabled']);
    fireEvent.click(within(section).getByTestId('set-aside-open'));
    await waitFor(() => expect(launcher.callsTo('open_folder')).toEqual([{ path: folder }]));
  });

  it('says nothing of a set-aside folder that holds nothing', async () => {
    setup(undefined, { get_profile_set_aside_mods: () => ({ folder: '/x/mods-set-aside', setAside: [], toSetAside: ['a.jar'] }) });
    await screen.findByText('orvalis-hud.jar');
    expect(screen.queryByTestId('set-aside-mods')).toBeNull();
  });
});
