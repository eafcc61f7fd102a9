// The shape of the modules that the native build generates (see scripts/generated-modules.mjs).

declare module '$generated/settings' {
  export const BUILD_SETTINGS: {
    readonly identifier: string;
    readonly productName: string;
    readonly version: string;
    readonly deepLinkScheme: string;
    readonly productDomain: string;
    readonly fileSharingDomain: string;
    readonly directoryDomain: string;
    readonly portalUrl: string;
    readonly testOrigin: string;
    readonly updateHost: string;
    readonly websiteUrl: string;
  };
}
