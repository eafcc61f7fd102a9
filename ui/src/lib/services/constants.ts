// Values the pages share. The version and the hosts come from the build settings.

import { BUILD_SETTINGS } from '$generated/settings';

export const APP_VERSION = BUILD_SETTINGS.version;
export const SHOW_WINDOW_DELAY_MS = 50;
export const TITLEBAR_HEIGHT = 40;
export const RESTRICTED_PATH_FRAGMENTS = [
  '/inputinkoopfactuur/',
  '/inputverkoopfactuur/',
  '/inputvrkpjrnlpst/'
] as const;
export const LOGIN_URL = BUILD_SETTINGS.portalUrl;
export const DEEP_LINK_SCHEME = `${BUILD_SETTINGS.deepLinkScheme}://`;
export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 1.5;
export const ORDER_URL = `https://${BUILD_SETTINGS.productDomain}/bestellen`;
export const DEMO_URL = `https://${BUILD_SETTINGS.productDomain}/demo`;
export const DEFAULT_LOCALE = 'nl';
export const PRODUCT_NAME = BUILD_SETTINGS.productName;
export const WEBSITE_URL = BUILD_SETTINGS.websiteUrl;
