// Evaluated in the tab of the links page: the clicks a user makes there, which the driver
// makes one at a time (rigLinks.click, rigLinks.press for a button), each that opens a tab
// once the tab before it is open; then (rigLinks.finish) a plugin call, which a hosted page
// may not make, and a navigation by script that only the native guard sees.
window.rigLinks = {
  click(id, init) {
    document.getElementById(id).dispatchEvent(
      new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true }, init || {})));
  },
  press(id) {
    document.getElementById(id).click();
  },
  async finish() {
    const plugin = await window.__VELK__.invoke('plugin:window|minimize', {}).then(() => 'allowed', (e) => String(e));
    await rigRecord('plugin-call', plugin);
    // The driver goes on once this is set; the navigation below leaves the page where it is.
    window.rigLinksDone = true;
    location.href = 'https://outside.example/scripted?code=e2e-secret';
  }
};
