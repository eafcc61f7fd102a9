import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
// The controls, defined once for the file: the element registry outlives module resets.
import '$lib/controls';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import { getDefaultConfig } from '$lib/services/config';
import type { Rendered } from '$lib/testing/render';
import type { AppConfig } from '$lib/types';
import { SETTINGS_CATEGORIES, visibleCategories } from './categories';

// Titles as the translation table gives them; the page itself shows keys in these tests.
const TITLES: Record<string, string> = {
  'components.settings.generalcategory': 'Algemeen',
  'components.settings.organizationcategory': 'Organisatie',
  'components.settings.aboutcategory': 'Over'
};

describe('search over the categories', () => {
  it.each([
    ['', ['common', 'organization', 'about']],
    ['   ', ['common', 'organization', 'about']],
    ['versie', ['about']],
    ['MAXIMIZE', ['common']],
    ['  Organi ', ['organization']],
    ['over', ['about']],
    ['open', ['common']],
    ['ver', ['organization', 'about']],
    ['profil', ['organization']],
    ['xyz', []]
  ])('%j shows %j', (search, ids) => {
    expect(visibleCategories(search, (key) => TITLES[key]).map((c) => c.id)).toEqual(ids);
  });

  it('matches translated titles, not only keywords', () => {
    expect(visibleCategories('algem', (key) => TITLES[key]).map((c) => c.id)).toEqual(['common']);
    expect(visibleCategories('algem', (key) => key).map((c) => c.id)).toEqual(['common']);
    expect(SETTINGS_CATEGORIES.map((c) => c.id)).toEqual(['common', 'organization', 'about']);
  });
});

beforeAll(async () => {
  await import('./+page.svelte');
});

describe('settings page', () => {
  let fake: FakeBridge;
  let view: Rendered;
  let saved: AppConfig;
  let autostartEnabled: boolean;
  let watcher: typeof import('$lib/testing/fakeModeWatcher.svelte').watcher;
  let zoom: typeof import('$lib/stores/zoom.svelte');
  const alert = vi.fn();

  const logged = () => fake.callsOf('plugin:log|log').map((a) => a.message as string);
  const el = <T extends HTMLElement = HTMLElement>(selector: string) => {
    const found = view.find<T>(selector);
    if (!found) throw new Error(`no ${selector}`);
    return found;
  };
  const idle = () => view.idle();
  async function click(selector: string) {
    el(selector).click();
    await idle();
  }
  // A click on a switch as the user gives it: on its track, inside the control.
  async function flip(id: string) {
    el(`#${id}`).shadowRoot!.querySelector<HTMLElement>('.area')!.click();
    await idle();
  }
  const switchValue = (id: string) => (el(`#${id}`) as HTMLElement & { value: boolean }).value;
  const menu = () => view.findAll('velk-menu-item').map((item) => item.dataset.category);

  async function open(config: Partial<AppConfig> = {}, options: { readFails?: boolean } = {}) {
    vi.resetModules();
    // Registered after the reset, so that the stand-in is loaded with the same Svelte as the page.
    vi.doMock('mode-watcher', () => import('$lib/testing/fakeModeWatcher.svelte'));
    saved = { ...getDefaultConfig(), appVersion: '0.5.1', ...config };
    autostartEnabled = false;
    fake = installFakeBridge({ windowLabel: 'settings' });
    fake
      .handle('get_app_config', () => (options.readFails ? Promise.reject('settings state unavailable') : { ...saved }))
      .handle('update_app_config', (args) => {
        saved = args.config as AppConfig;
        return null;
      })
      .handle('save_app_config_immediate', () => null)
      .handle('plugin:log|log', () => null)
      .handle('plugin:webview|get_all_webviews', () => [{ label: 'main' }])
      .handle('plugin:webview|set_webview_zoom', () => null)
      .handle('show_zoom_indicator', () => null)
      .handle('change_webview_themes', () => null)
      .handle('plugin:autostart|is_enabled', () => autostartEnabled)
      .handle('plugin:autostart|enable', () => ((autostartEnabled = true), null))
      .handle('plugin:autostart|disable', () => ((autostartEnabled = false), null))
      .handle('plugin:window|is_maximized', () => false)
      .handle('plugin:window|hide', () => null)
      .handle('close_all_detached_windows', () => null)
      .handle('close_all_tabs', () => null);
    watcher = ((await import('mode-watcher')) as unknown as typeof import('$lib/testing/fakeModeWatcher.svelte')).watcher;
    watcher.system = 'light';
    vi.stubGlobal('alert', alert);
    alert.mockReset();
    zoom = await import('$lib/stores/zoom.svelte');
    const { render } = await import('$lib/testing/render');
    const { default: SettingsPage } = await import('./+page.svelte');
    view = render(SettingsPage);
    await idle();
  }

  afterEach(async () => {
    view?.destroy();
    // What the root layout does when a page ends: a zoom change still waiting is saved now,
    // not later into the next test's bridge.
    zoom.cleanupZoom();
    await flushPromises();
    fake.uninstall();
    vi.unstubAllGlobals();
  });

  describe('loading', () => {
    it('shows the settings it read, applies the saved theme and registers start on login', async () => {
      await open({ theme: 'dark', notificationsEnabled: false, startMaximized: false });
      expect(switchValue('show-notifications-switch')).toBe(false);
      expect(switchValue('open-on-startup-switch')).toBe(true);
      expect(switchValue('start-maximized-switch')).toBe(false);
      expect(watcher.chosen).toBe('dark');
      expect(fake.callsOf('plugin:autostart|enable')).toEqual([{}]);
      expect(logged()).toEqual(expect.arrayContaining(['Applying all settings on startup...', 'All settings applied successfully']));
    });

    it('leaves start on login alone when the user turned it off', async () => {
      await open({ openOnStartup: false });
      expect(fake.callsOf('plugin:autostart|is_enabled')).toEqual([]);
      expect(fake.callsOf('plugin:autostart|enable')).toEqual([]);
    });

    it('shows the defaults when the settings cannot be read, and changes no registration', async () => {
      await open({}, { readFails: true });
      expect(switchValue('open-on-startup-switch')).toBe(true);
      expect(fake.calls.filter((c) => c.cmd.startsWith('plugin:autostart|'))).toEqual([]);
      expect(fake.callsOf('update_app_config')).toEqual([]);
    });
  });

  describe('search and menu', () => {
    beforeEach(() => open());

    async function search(text: string, event: 'input' | 'search' = 'input') {
      const box = el<HTMLElement & { value: string }>('velk-search-input');
      box.value = text;
      box.dispatchEvent(
        event === 'input' ? new Event('input', { bubbles: true }) : new CustomEvent('search', { detail: { value: text } })
      );
      await idle();
    }

    it('lists every category with the chosen one marked', () => {
      expect(menu()).toEqual(['common', 'organization', 'about']);
      const [first, second] = view.findAll<HTMLElement & { selected: boolean; tone: string }>('velk-menu-item');
      expect([first.selected, first.tone, second.selected, second.tone]).toEqual([true, 'primary', false, 'neutral']);
    });

    it('selects the only category a search finds', async () => {
      await search('versie');
      expect(menu()).toEqual(['about']);
      expect(view.find('[data-testid="export-logs"]')).not.toBeNull();
      await search('', 'search');
      expect(menu()).toEqual(['common', 'organization', 'about']);
      // The category found stays selected once the search is cleared.
      expect(view.find('[data-testid="export-logs"]')).not.toBeNull();
    });

    it('keeps showing the selected category when nothing matches', async () => {
      await search('qqq');
      expect(menu()).toEqual([]);
      expect(view.find('#show-notifications-switch')).not.toBeNull();
    });

    it('shows the category of a clicked menu item', async () => {
      await click('velk-menu-item[data-category="organization"]');
      expect(view.find('[data-testid="change-app"]')).not.toBeNull();
      expect(view.find('#show-notifications-switch')).toBeNull();
    });
  });

  describe('zoom', () => {
    beforeEach(() => open());

    it('steps by 10 % and shows whole percentages', async () => {
      expect(view.text()).toContain('100%');
      for (let i = 0; i < 5; i++) await click('[data-testid="zoom-in"]');
      expect(view.text()).toContain('150%');
      await click('[data-testid="zoom-in"]');
      expect(view.text()).toContain('150%');
      expect(fake.callsOf('plugin:webview|set_webview_zoom').at(-1)).toEqual({ label: 'main', value: 1.5 });
      await click('[data-testid="zoom-out"]');
      expect(view.text()).toContain('140%');
      expect(view.text()).not.toMatch(/\d+\.\d+%/);
    });

    it('stops at 50 %', async () => {
      for (let i = 0; i < 7; i++) await click('[data-testid="zoom-out"]');
      expect(view.text()).toContain('50%');
      expect(fake.callsOf('plugin:webview|set_webview_zoom').at(-1)).toEqual({ label: 'main', value: 0.5 });
    });
  });

  describe('theme', () => {
    const toggled = () =>
      view
        .findAll<HTMLElement & { state: string }>('velk-button[data-theme]')
        .filter((button) => button.state === 'toggled')
        .map((button) => button.dataset.theme);

    it('marks the mode in effect, and system while it is chosen', async () => {
      await open({ theme: 'light' });
      expect(toggled()).toEqual(['light']);
      await click('velk-button[data-theme="dark"]');
      expect(toggled()).toEqual(['dark']);
      watcher.system = 'dark';
      await click('velk-button[data-theme="system"]');
      expect(toggled()).toEqual(['system']);
    });

    it.each(['light', 'dark'] as const)('marks only system while it is chosen and the system is %s', async (system) => {
      await open({ theme: 'light' });
      watcher.system = system;
      await click('velk-button[data-theme="system"]');
      expect(toggled()).toEqual(['system']);
    });

    it.each([
      ['light', 'light', 'light'],
      ['dark', 'light', 'dark'],
      ['system', 'dark', 'dark'],
      ['system', 'light', 'light']
    ])('%s with a %s system sends %s to the tab pages and saves the choice', async (mode, system, sent) => {
      await open({ zoomLevel: 1.2 });
      watcher.system = system as 'light' | 'dark';
      await click(`velk-button[data-theme="${mode}"]`);
      expect(fake.callsOf('change_webview_themes')).toEqual([{ theme: sent }]);
      expect(saved).toEqual({ ...getDefaultConfig(), appVersion: '0.5.1', zoomLevel: 1.2, theme: mode });
      expect(fake.callsOf('save_app_config_immediate')).toEqual([{}]);
      expect(logged()).toContain(`Theme changed to: ${mode}`);
    });

    it('still saves the choice when the tab pages refuse it', async () => {
      await open();
      fake.fail('change_webview_themes', 'Invalid theme: x');
      await click('velk-button[data-theme="dark"]');
      expect(saved.theme).toBe('dark');
      expect(logged()).toContain('Failed to change theme for webviews: Invalid theme: x');
    });
  });

  describe('switches', () => {
    it.each([
      ['show-notifications-switch', 'notificationsEnabled', 'Notifications disabled'],
      ['start-maximized-switch', 'startMaximized', 'Start maximized successfully disabled']
    ] as const)('%s saves %s at once', async (id, key, line) => {
      await open();
      await flip(id);
      expect(switchValue(id)).toBe(false);
      expect(saved[key]).toBe(false);
      expect(fake.callsOf('save_app_config_immediate')).toEqual([{}]);
      expect(logged()).toContain(line);
    });

    it('saves a switch on a click of its label too', async () => {
      await open();
      await click('velk-label[for="start-maximized-switch"]');
      expect(saved.startMaximized).toBe(false);
      expect(switchValue('start-maximized-switch')).toBe(false);
    });

    it('keeps the fields that other windows saved since the page was loaded', async () => {
      await open();
      saved = { ...saved, lastOpenedUrl: 'https://app', environmentUrl: 'https://env', zoomLevel: 1.3, updateReminderDismissedAt: '2025-01-31T09:05:00.000Z' };
      await flip('show-notifications-switch');
      expect(saved).toMatchObject({
        notificationsEnabled: false,
        lastOpenedUrl: 'https://app',
        environmentUrl: 'https://env',
        zoomLevel: 1.3,
        updateReminderDismissedAt: '2025-01-31T09:05:00.000Z'
      });
    });

    it('keeps the flipped state when the save fails', async () => {
      await open();
      fake.fail('save_app_config_immediate', 'Failed to write config file: disk full');
      await flip('show-notifications-switch');
      expect(switchValue('show-notifications-switch')).toBe(false);
      expect(logged()).toContain('Failed to update notifications setting: Failed to write config file: disk full');
    });
  });

  describe('open on start-up', () => {
    it('round trip: off removes the registration, on makes it again', async () => {
      await open();
      expect(autostartEnabled).toBe(true);
      await flip('open-on-startup-switch');
      expect([saved.openOnStartup, autostartEnabled, switchValue('open-on-startup-switch')]).toEqual([false, false, false]);
      expect(logged()).toEqual(expect.arrayContaining(['Autostart is now: disabled', 'Autostart successfully disabled']));
      await flip('open-on-startup-switch');
      expect([saved.openOnStartup, autostartEnabled, switchValue('open-on-startup-switch')]).toEqual([true, true, true]);
      expect(alert).not.toHaveBeenCalled();
    });

    it('rolls back when the registration does not take, with the reason in the alert', async () => {
      await open({ openOnStartup: false });
      // The plugin accepts the command, but the registration is missing afterwards.
      fake.handle('plugin:autostart|enable', () => null);
      await flip('open-on-startup-switch');
      expect(alert).toHaveBeenCalledWith('Autostart Error: Failed to enable autostart');
      expect(switchValue('open-on-startup-switch')).toBe(false);
      expect(saved.openOnStartup).toBe(false);
      expect(fake.callsOf('update_app_config').map((a) => (a.config as AppConfig).openOnStartup)).toEqual([true, false]);
    });

    it('shows the text of a refused plugin command in the alert', async () => {
      await open();
      fake.fail('plugin:autostart|disable', 'Failed to remove the autostart entry: permission denied');
      await flip('open-on-startup-switch');
      expect(alert).toHaveBeenCalledWith('Autostart Error: Failed to remove the autostart entry: permission denied');
      expect([saved.openOnStartup, switchValue('open-on-startup-switch')]).toEqual([true, true]);
    });

    it('does not touch the registration when the choice cannot be saved', async () => {
      await open();
      fake.fail('get_app_config', 'settings state unavailable');
      await flip('open-on-startup-switch');
      expect(fake.callsOf('plugin:autostart|disable')).toEqual([]);
      expect(alert).toHaveBeenCalledWith('Autostart Error: settings state unavailable');
      expect(switchValue('open-on-startup-switch')).toBe(true);
      expect(logged()).toContain('Failed to revert config: settings state unavailable');
    });
  });

  describe('change of application', () => {
    async function changeApp(windows: string[]) {
      await open({ lastOpenedUrl: 'https://app.velk.example/x', environmentUrl: 'https://env' });
      fake.handle('plugin:window|get_all_windows', () => windows);
      await click('velk-menu-item[data-category="organization"]');
      await click('[data-testid="change-app"]');
    }

    it('sends the main window to the choice of application and hides this window', async () => {
      await changeApp(['main', 'settings']);
      expect(saved).toMatchObject({ lastOpenedUrl: '', environmentUrl: 'https://env' });
      expect(fake.emitted).toEqual([{ event: 'navigate-to-login', payload: undefined }]);
      expect(fake.callsOf('close_all_tabs')).toEqual([{ windowId: 'main' }]);
      expect(fake.callsOf('plugin:window|hide')).toEqual([{ label: 'settings' }]);
    });

    it('without a main window closes the detached windows, empties the address and stays', async () => {
      await changeApp(['settings']);
      expect(saved.lastOpenedUrl).toBe('');
      expect(fake.callsOf('close_all_detached_windows')).toEqual([{}]);
      expect(fake.emitted).toEqual([]);
      expect(fake.callsOf('close_all_tabs')).toEqual([]);
      expect(fake.callsOf('plugin:window|hide')).toEqual([]);
      expect(logged()).toContain('Main window not found');
    });
  });

  describe('about', () => {
    beforeEach(async () => {
      await open();
      fake.handle('open_updater_window', () => null);
      await click('velk-menu-item[data-category="about"]');
    });

    it('shows the version and the year in their texts', async () => {
      const { addMessages } = await import('svelte-i18n');
      const { APP_VERSION } = await import('$lib/services/constants');
      addMessages('nl', {
        'components.settings.about.version': 'Versie {version}',
        'components.settings.about.copyright': '© {year} VELK'
      });
      await idle();
      expect(APP_VERSION).toMatch(/^\d+\.\d+\.\d+$/);
      expect(view.text()).toContain(`Versie ${APP_VERSION}`);
      expect(view.text()).toContain(`© ${new Date().getFullYear()} VELK`);
    });

    it.each([
      ['no update', () => null, 'components.updater.upToDate', 0],
      ['an update', () => ({ version: '0.6.0' }), null, 1],
      ['a failed check', () => Promise.reject('no network'), 'components.updater.checkFailed no network', 0],
      [
        'a build without an update key',
        () => Promise.reject('This build has no update signing key, so it installs no updates'),
        'components.updater.checkFailed This build has no update signing key, so it installs no updates',
        0
      ]
    ])('a check that finds %s', async (_name, reply, status, opened) => {
      let answer!: () => void;
      fake.handle('plugin:updater|check', () => new Promise((resolve) => (answer = () => resolve(reply()))).then((v) => v));
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      el('[data-testid="check-for-updates"]').click();
      await idle();
      expect((el('[data-testid="check-for-updates"]') as HTMLElement & { state: string }).state).toBe('busy');
      answer();
      await idle();
      expect((el('[data-testid="check-for-updates"]') as HTMLElement & { state: string }).state).toBe('none');
      expect(view.find('.update-status')?.textContent?.trim() ?? null).toBe(
        status === null ? null : `${status === 'components.updater.upToDate' ? 'check_circle' : 'error'}${status}`
      );
      expect(fake.callsOf('open_updater_window')).toHaveLength(opened);
    });

    it('opens the web site in the browser', async () => {
      fake.handle('plugin:opener|open_url', () => null);
      await click('[data-testid="visit-website"]');
      expect(fake.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://www.velk.example' }]);
    });

    it('exports the logs and says nothing more on success', async () => {
      fake.handle('export_logs', () => 'Logs exported successfully to: /home/u/Downloads/x.zip');
      await click('[data-testid="export-logs"]');
      expect(logged()).toContain('Logs exported successfully: Logs exported successfully to: /home/u/Downloads/x.zip');
      expect((el('velk-dialog') as HTMLElement & { open: boolean }).open).toBe(false);
    });

    it('shows an export that is not possible in the error dialog, which can be closed and opened again', async () => {
      fake.fail('export_logs', 'export_logs is not available yet');
      await click('[data-testid="export-logs"]');
      const dialog = el<HTMLElement & { open: boolean }>('velk-dialog');
      expect(dialog.open).toBe(true);
      expect(el('velk-pre').textContent).toBe('export_logs is not available yet');
      expect(logged()).toContain('Failed to export logs: export_logs is not available yet');
      await click('[data-testid="export-error-close"]');
      expect(dialog.open).toBe(false);
      // Closed by the dialog itself: the page hears of it and can open it again.
      await click('[data-testid="export-logs"]');
      expect(dialog.open).toBe(true);
      dialog.dispatchEvent(new CustomEvent('dialog-close', { bubbles: true, composed: true }));
      await idle();
      await click('[data-testid="export-logs"]');
      expect(dialog.open).toBe(true);
    });
  });
});
