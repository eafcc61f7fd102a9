// Evaluated in the tab of the links page: the clicks a user makes, one after another, then a
// navigation by script that only the native guard sees, and a plugin call, which a hosted
// page may not make.
(async () => {
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const click = (id, init) => document.getElementById(id).dispatchEvent(
    new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true }, init || {})));
  await wait(1500);
  for (const [id, init] of [['blank'], ['outside'], ['look-alike'], ['plain-http'], ['subdomain', { ctrlKey: true }],
                            ['outside-blank']]) {
    click(id, init);
    await wait(400);
  }
  document.getElementById('open-popup').click();
  await wait(400);
  const plugin = await window.__VELK__.invoke('plugin:window|minimize', {}).then(() => 'allowed', (e) => String(e));
  await rigRecord('plugin-call', plugin);
  // The driver goes on once this is set; the navigation below leaves the page where it is.
  window.rigLinksDone = true;
  location.href = 'https://outside.example/scripted?code=e2e-secret';
})();
