// Records that the pages exchange with the native side.

import type { Settings } from '$native/native';

export type ThemeMode = 'system' | 'light' | 'dark';

// The user's settings; the native side owns the record, declares it from its field table
// and always sends every key. The pages know the themes by name.
export interface AppConfig extends Settings {
  theme: ThemeMode;
}

// One tab; `is_right_pane` null or absent means the left pane.
export interface TabConfig {
  id: string;
  title: string;
  url: string;
  current_url: string | null;
  active: boolean;
  window_id: string;
  is_right_pane?: boolean | null;
}

// A point on the screen, in CSS pixels (a pointer event's screenX and screenY).
export interface ScreenPoint {
  x: number;
  y: number;
}

export interface WindowLayout {
  tabs: TabConfig[];
  split_view: boolean;
  right_tabs: TabConfig[] | null;
}

// The OAuth hand-over record kept while a browser sign-in is pending.
export interface LoginRedirectState {
  originalAuthorizeUrl: string;
  desktopAuthorizeUrl: string;
  originalRedirectUri: string;
  desktopRedirectUri: string;
}
