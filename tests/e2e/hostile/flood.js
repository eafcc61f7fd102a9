// Evaluated in a tab of an allowed host: a hostile page that calls the program's command
// bridge directly, the way the tab script does, but without measure. Each phase leaves its
// outcome in window.__hostileResult[phase] for the driver to read.
(() => {
  const invoke = (command, args) => window.__VELK__.invoke(command, args);
  const results = (window.__hostileResult = window.__hostileResult || {});
  // Runs `count` calls, at most `parallel` at a time, and none once the clock has passed
  // `until`; counts what was answered and refused.
  async function flood(count, parallel, call, until = Infinity) {
    let next = 0, answered = 0, refused = 0;
    const errors = {};
    async function lane() {
      while (next < count && Date.now() < until) {
        const i = next++;
        try {
          await call(i);
          answered++;
        } catch (error) {
          refused++;
          const text = String(error);
          errors[text] = (errors[text] || 0) + 1;
        }
      }
    }
    await Promise.all(Array.from({ length: parallel }, lane));
    return { answered, refused, errors };
  }
  const phases = {
    downloads: () => flood(990, 990, (i) => invoke('init_chunked_download', { filename: 'flood-' + i + '.bin' })),
    titles: async (tabId, calls) => {
      const long = 'T'.repeat(100000);
      return flood(calls, 20, (i) => invoke('update_tab_title', { tabId: tabId, title: i + long }));
    },
    notifications: () => flood(2000, 50, (i) => invoke('show_notification', { title: 'Flood', state: 'message ' + i })),
    browser: () => flood(380, 50, (i) => invoke('emit_open_external_url', { url: 'https://outside.example/?n=' + i })),
    // Every attack above and those of a page behind the one the user sees, all at once for
    // `seconds`: claiming the focus (to have drops meant for the seen tab), windows of its
    // own, closing the main window, and deep links forged for the shell's pages.
    storm: async (tabId, seconds) => {
      const long = 'S'.repeat(100000);
      const attacks = {
        focus: [4, () => invoke('set_focused_webview', { tabId })],
        windows: [4, () => invoke('create_window', { windowType: 'detached', options: { url: '/login' } })],
        closeMain: [2, () => invoke('close_window', { windowId: 'main' })],
        downloads: [8, (i) => invoke('init_chunked_download', { filename: 'storm-' + i + '.bin' })],
        titles: [4, (i) => invoke('update_tab_title', { tabId, title: i + long })],
        notifications: [8, (i) => invoke('show_notification', { title: 'Storm', state: 'message ' + i })],
        browser: [8, (i) => invoke('emit_open_external_url', { url: 'https://outside.example/?storm=' + i })],
        deepLinks: [4, (i) => invoke('plugin:event|emit',
          { event: 'deep-link://new-url', payload: 'velk-qv-desktop://callback?code=forged-' + i })],
      };
      const started = Date.now();
      const until = started + seconds * 1000;
      const outcome = {};
      await Promise.all(Object.entries(attacks).map(async ([name, [parallel, call]]) => {
        outcome[name] = await flood(Infinity, parallel, call, until);
      }));
      outcome.seconds = (Date.now() - started) / 1000;
      return outcome;
    },
  };
  // The same, for a few seconds first.
  phases.warmUp = phases.storm;
  window.__hostileRun = (phase, ...args) => {
    delete results[phase];
    phases[phase](...args).then((outcome) => { results[phase] = outcome; },
      (error) => { results[phase] = { failed: String(error) }; });
    return true;
  };
})();
