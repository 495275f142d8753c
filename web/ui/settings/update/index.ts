export { UpdateBanner, type UpdateBannerProps } from "./update-banner.tsx";
export { useUpdateChecker, UPDATE_CHECK_INTERVAL_MS, type UpdateViewModel } from "./use-update-checker.ts";
export { fetchUpdateManifest, MOBILE_UPDATE_MANIFEST_URL, UPDATE_SERVER_URL, type UpdateManifest } from "./manifest.ts";
export { isNewerVersion } from "./version.ts";
export type { UpdateHost, DesktopUpdater, DesktopUpdate, LiveUpdater, MobileUpdater, UpdateEvent } from "./update-host.ts";
export type { UpdateStatus } from "./update-state.ts";
