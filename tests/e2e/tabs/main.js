// Evaluated in the main window's page: what the home page does when it opens two tabs side
// by side, and a listener that hands every relay it hears to a desktop notification, which
// the rig records.
(async () => {
  const velk = window.__VELK__;
  const note = (title, state) => velk.invoke('show_notification', { title, state }).catch(() => {});
  for (const name of ['open-new-tab', 'open-external-url'])
    await velk.listen(name, (e) => note('e2e ' + name, String(e.payload)));
  const scale = devicePixelRatio;
  const top = 48;
  const width = Math.floor(innerWidth / 2);
  const height = innerHeight - top;
  const tabs = [
    { id: 'tab_e2e_titles', url: 'https://app.velk.example/titles', x: 0, right: false },
    { id: 'tab_e2e_links', url: 'https://app.velk.example/links', x: width, right: true },
  ];
  for (const tab of tabs) {
    await velk.invoke('open_tab', { windowId: 'main', tabConfig: { id: tab.id, title: 'New tab', url: tab.url,
      active: true, is_right_pane: tab.right } });
    await velk.invoke('create_tab_webview', { windowLabel: 'main', tabId: tab.id, url: tab.url, x: tab.x, y: top,
      width: Math.round(width * scale), height: Math.round(height * scale) });
  }
  const refused = await velk.invoke('create_tab_webview', { windowLabel: 'main', tabId: 'main', url: tabs[0].url,
    x: 0, y: 0, width: 10, height: 10 }).then(() => 'accepted', (e) => String(e));
  note('e2e main id', refused);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await velk.invoke('change_webview_themes', { theme: 'dark' });
  note('e2e ready', 'tabs created');
})().catch((e) => window.__VELK__.invoke('show_notification', { title: 'e2e failed', state: String(e) }));
