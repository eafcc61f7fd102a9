import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, flushPromises, installFakeBridge } from '$lib/bridge/testing';
import type { TabConfig } from '$lib/types';

// Loading the modules once up front keeps the per-test fresh loads quick.
beforeAll(async () => {
  await import('./fileDrop');
});

describe('file-drop relay', () => {
  let fake: FakeBridge;
  let stop: () => void;
  let tabs: typeof import('$lib/stores/tabs.svelte');

  const messages = () => fake.callsOf('plugin:log|log').map((a) => `${a.level} ${a.message}`);
  const tab: TabConfig = {
    id: 'tab_1',
    title: 'Boekingen',
    url: 'https://app.velk.example',
    current_url: null,
    active: true,
    window_id: 'main'
  };
  const drop = { tabId: 'tab_1', windowId: 'main', paths: ['/home/u/a.pdf'], position: { x: 10, y: 20 } };

  beforeEach(async () => {
    vi.resetModules();
    fake = installFakeBridge({ windowLabel: 'main' });
    fake.handle('plugin:log|log', () => null).handle('process_file_drop', () => null);
    tabs = await import('$lib/stores/tabs.svelte');
    tabs.tabStore.tabs = [tab];
    const { startFileDropRelay } = await import('./fileDrop');
    stop = await startFileDropRelay();
  });

  afterEach(() => {
    stop();
    fake.uninstall();
  });

  it('hands a native drop on the window to process_file_drop', async () => {
    fake.fire('velk://drag-drop', { paths: ['/home/u/a.pdf'], position: { x: 10, y: 20 } });
    await flushPromises();
    expect(fake.callsOf('process_file_drop')).toEqual([
      { windowId: 'main', filePaths: ['/home/u/a.pdf'], position: { x: 10, y: 20 } }
    ]);
    expect(messages()[0]).toMatch(/^3 File drop event received: \{"event":"velk:\/\/drag-drop"/);
  });

  it('logs a refused native drop', async () => {
    fake.fail('process_file_drop', 'No focused tab found');
    fake.fire('velk://drag-drop', { paths: ['/a'], position: { x: 0, y: 0 } });
    await flushPromises();
    expect(messages()).toContain('5 Failed to process file drop: No focused tab found');
  });

  it('injects the files into the dropped-on tab of this window', async () => {
    fake.handle('handle_file_drop', () => ({ success: true, filesCount: 1 }));
    fake.fire('webview-file-drop', drop);
    await flushPromises();
    expect(fake.callsOf('handle_file_drop')).toEqual([
      { webviewId: 'tab_1', filePaths: ['/home/u/a.pdf'], position: { x: 10, y: 20 } }
    ]);
    expect(messages()).toContain('3 File drop injection result: {"success":true,"filesCount":1}');
  });

  it.each([
    ['another window', { ...drop, windowId: 'detached_1' }, []],
    ['a tab the store does not hold', { ...drop, tabId: 'tab_9' }, ['5 Tab tab_9 not found for file drop']]
  ])('ignores a drop for %s', async (_name, payload, errors) => {
    fake.fire('webview-file-drop', payload);
    await flushPromises();
    expect(fake.callsOf('handle_file_drop')).toEqual([]);
    expect(messages().filter((m) => m.startsWith('5'))).toEqual(errors);
  });

  it('notifies the user when the injection fails', async () => {
    fake.fail('handle_file_drop', 'All provided files were skipped (not found, or invalid)');
    fake.handle('show_notification', () => null);
    fake.fire('webview-file-drop', drop);
    await flushPromises();
    expect(messages()).toContain('5 Failed to handle file drop: All provided files were skipped (not found, or invalid)');
    expect(fake.callsOf('show_notification')).toEqual([
      { title: 'components.filedrophandler.upload_failed', state: 'All provided files were skipped (not found, or invalid)' }
    ]);
  });

  it('logs when even the notification fails', async () => {
    fake.fail('handle_file_drop', 'Webview not found: tab_1').fail('show_notification', 'no service');
    fake.fire('webview-file-drop', drop);
    await flushPromises();
    expect(messages()).toContain('5 Failed to show notification for file drop error');
  });

  it('stops listening when removed', async () => {
    stop();
    await flushPromises();
    expect(fake.listenerCount('velk://drag-drop') + fake.listenerCount('webview-file-drop')).toBe(0);
  });
});
