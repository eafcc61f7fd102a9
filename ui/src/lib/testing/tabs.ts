// Test support: tab records for the tab store and the pages that read it.

import type { TabConfig } from '$lib/types';

export function makeTab(id: string, window_id = 'main', active = false, right: boolean | null = false): TabConfig {
  return {
    id,
    title: id,
    url: `https://app.velk.example/${id}`,
    current_url: null,
    active,
    window_id,
    is_right_pane: right
  };
}
