// Records that the pages exchange with the native side.

export type ThemeMode = 'system' | 'light' | 'dark';

// The user's settings; the native side owns the record and always sends all 11 keys.
export interface AppConfig {
  appVersion: string;
  openOnStartup: boolean;
  startMaximized: boolean;
  keepRunning: boolean;
  theme: ThemeMode;
  zoomLevel: number;
  notificationsEnabled: boolean;
  environmentUrl: string | null;
  lastOpenedUrl: string | null;
  language: string;
  updateReminderDismissedAt: string | null;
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
