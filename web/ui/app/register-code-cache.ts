// Registers the service worker that keeps the interface's compiled code across
// starts (code-cache.sw.ts). Only inside the desktop host: a browser keeps
// compiled code in its own cache already. Each build's worker has its own
// address (the version is in the document), so a new build installs its own
// worker, fetched as the first was, and never waits on the browser's own update
// checks. Registered a while after the start, so that on a first start its
// copying of the files through the host does not compete with the first screen.
import { isDesktopHost } from "../foundation/host.ts";
import { CODE_CACHE_VERSION_META, CODE_CACHE_WORKER } from "./code-cache-address.ts";

const AFTER_START_MS = 2000;

export function registerCodeCache(): void {
  // The host serves its origin, a ".localhost" name, by interception; a page
  // with a scripted host in a browser test comes from a plain server, whose
  // files the browser caches with their code already.
  if (!isDesktopHost() || !location.hostname.endsWith(".localhost") || !("serviceWorker" in navigator)) return;
  const version = document.querySelector(`meta[name="${CODE_CACHE_VERSION_META}"]`)?.getAttribute("content");
  if (!version) return;
  const register = () => {
    const script = `/${CODE_CACHE_WORKER}?build=${encodeURIComponent(version)}`;
    // A worker that fails to install only leaves the next start as slow as this one.
    navigator.serviceWorker.register(script, { scope: "/" }).catch((e: unknown) => {
      console.warn("[sorbel] code cache not installed:", e);
    });
  };
  setTimeout(() => requestIdleCallback(register, { timeout: 5000 }), AFTER_START_MS);
}
