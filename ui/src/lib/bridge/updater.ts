// The updater plugin: whether the update endpoint offers a newer release, and its download
// and installation with progress messages.

import { invoke, nativeBridge, BridgeUnavailableError } from './core';

// What the plugin replies for an offered release; `rid` names the native resource that
// holds it for the download.
export interface UpdateInfo {
  rid?: number;
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

// Resolves with the offered release, or null when the running version is the newest.
export async function check(): Promise<UpdateInfo | null> {
  const reply = await invoke<UpdateInfo | null>('plugin:updater|check');
  return reply ?? null;
}

function isDownloadEvent(value: unknown): value is DownloadEvent {
  const name = (value as { event?: unknown } | null)?.event;
  return name === 'Started' || name === 'Progress' || name === 'Finished';
}

// A message channel to the page: the native side sends each message to the callback whose
// id is passed as the channel, in order, as it does for event listeners. The message is
// the payload of that delivery (or the delivery itself, when it has no payload).
function channel(onMessage: (message: DownloadEvent) => void): { id: number; close(): void } {
  const bridge = nativeBridge();
  if (!bridge) throw new BridgeUnavailableError('plugin:updater|download_and_install');
  let open = true;
  const id = bridge.transformCallback((delivery) => {
    if (!open) return;
    const payload = (delivery as { payload?: unknown } | null)?.payload;
    const message = isDownloadEvent(payload) ? payload : delivery;
    if (isDownloadEvent(message)) onMessage(message);
  });
  return { id, close: () => (open = false) };
}

// Downloads and installs the release; every progress message reaches `onEvent` in order
// before the call completes. Rejects when the download or the installation fails.
export async function downloadAndInstall(update: UpdateInfo, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const events = channel(onEvent);
  try {
    await invoke('plugin:updater|download_and_install', { onEvent: events.id, rid: update.rid });
  } finally {
    events.close();
  }
}
