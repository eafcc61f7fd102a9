// Evaluated in the tab of the links page: a download link, one whose file is missing, one
// whose stream breaks, then a click on a link to an attachment, which the page leaves to the
// tab and the engine downloads by itself.
(async () => {
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const click = (id) => document.getElementById(id).dispatchEvent(
    new MouseEvent('click', { bubbles: true, cancelable: true }));
  await wait(1000);
  for (const id of ['download', 'download-missing', 'download-broken']) {
    click(id);
    await wait(1500);
  }
  click('attachment');
})();
