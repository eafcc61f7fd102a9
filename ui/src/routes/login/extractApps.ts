// The list of applications on the portal's applications page. The portal publishes it as
// the page global `window.shortcuts`; a script evaluated in the sign-in web view reads it
// and answers through `send_kanto_apps`.

import { commands } from '$lib/bridge';
import { FILE_SHARING_DOMAIN, KANTO_DOMAIN } from '$lib/services/signInUrls';

export interface KantoApp {
  title: string;
  subtitle?: string;
  url: string;
  type: number;
  memberId?: unknown;
  siloId?: unknown;
  siloType?: unknown;
}

export const CLUSTER_MANAGER_TYPE = 3;

// Runs inside the portal page as part of the script, so it must stay self-contained:
// no imports, no helpers from outside its body. Keeps the entries on https below one of
// `domains` (a test of the host, not of the whole text, so that an entry whose domain is
// only in its query is dropped) and normalises their addresses.
export function keepKantoApps(shortcuts: unknown, domains: readonly string[]): KantoApp[] {
  if (!Array.isArray(shortcuts)) return [];
  const apps: KantoApp[] = [];
  for (const entry of shortcuts) {
    if (!entry || typeof entry !== 'object' || typeof entry.uri !== 'string') continue;
    let host = '';
    try {
      const parsed = new URL(entry.uri);
      if (parsed.protocol !== 'https:') continue;
      host = parsed.hostname;
    } catch {
      continue;
    }
    if (!domains.some((domain) => host.endsWith('.' + domain))) continue;
    let url = entry.uri.replace(':443/', '/').replace(':443', '');
    if (url.endsWith('/')) url = url.slice(0, -1);
    apps.push({
      title: entry.title,
      subtitle: entry.subtitle,
      url,
      type: entry.type,
      memberId: entry.memberId,
      siloId: entry.siloId,
      siloType: entry.siloType
    });
  }
  return apps;
}

// The script body, run at once when evaluated: waits for the document, polls for the list
// every 100 ms for at most 30 attempts, and answers once (the JSON text, or null when the
// page has no list). Only build settings go into it.
function extractionScript(filter: string, domains: readonly string[]): string {
  return `(function () {
  var keep = ${filter};
  var domains = ${JSON.stringify(domains)};
  function send(data) {
    ${commands.injectedCall('send_kanto_apps', '{ data: data }')}.catch(function (e) {
      console.error('[Login] Failed to send applications:', e);
    });
  }
  function extract() {
    if (!window.shortcuts) { send(null); return; }
    send(JSON.stringify(keep(window.shortcuts, domains)));
  }
  function begin() {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', begin, { once: true });
      return;
    }
    if (window.shortcuts) { extract(); return; }
    var attempts = 0;
    var timer = setInterval(function () {
      attempts += 1;
      if (window.shortcuts) { clearInterval(timer); extract(); }
      else if (attempts >= 30) { clearInterval(timer); send(null); }
    }, 100);
  }
  begin();
})();`;
}

export const extractAppsScript = extractionScript(keepKantoApps.toString(), [KANTO_DOMAIN, FILE_SHARING_DOMAIN]);

// The answer of the script as the page receives it: a null or empty payload is no list.
export function parseKantoApps(payload: string | null | undefined): KantoApp[] {
  if (!payload) return [];
  const parsed: unknown = JSON.parse(payload);
  return Array.isArray(parsed) ? (parsed as KantoApp[]) : [];
}
