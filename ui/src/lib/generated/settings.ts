// Build settings of the shell. The native build regenerates this file from its cache
// variables; the values below are the defaults it writes when none are given.

export const BUILD_SETTINGS = {
  identifier: 'nl.velk.qv',
  productName: 'VELK QV',
  deepLinkScheme: 'velk-qv-desktop',
  productDomain: 'velk.example',
  fileSharingDomain: 'files.velk.example',
  directoryDomain: 'directory.velk.example',
  portalUrl: 'https://portal.velk.example',
  testOrigin: 'https://test.velk.example:401',
  updateHost: 'https://downloads.velk.example'
} as const;
