// Evaluated in a tab of an allowed host: a hostile page that calls the program's command
// bridge directly, the way the tab script does, but without measure. Each phase leaves its
// outcome in window.__hostileResult[phase] for the driver to read.
(() => {
  const invoke = (command, args) => window.__VELK__.invoke(command, args);
  const results = (window.__hostileResult = window.__hostileResult || {});
  // Runs `count` calls, at most `parallel` at a time; counts what was answered and refused.
  async function flood(count, parallel, call) {
    let next = 0, answered = 0, refused = 0;
    const errors = {};
    async function lane() {
      while (next < count) {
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
  };
  window.__hostileRun = (phase, ...args) => {
    delete results[phase];
    phases[phase](...args).then((outcome) => { results[phase] = outcome; },
      (error) => { results[phase] = { failed: String(error) }; });
    return true;
  };
})();
