// The service worker at /sw.js. The build writes its file list and version in
// place of the marker below (vite.config.ts), and the page registers it under
// that version. The browser itself answers by the routes below, without
// starting the worker: navigations from the network (so the host's
// interception sees every document, the window's and any other's), the files
// under /assets/ from this build's cache.
import { answerFromCache, codeCacheName, dropOtherBuilds, fillCodeCache, keptPaths, routeRequest } from "./code-cache.ts";

const BUILD: { readonly version: string; readonly files: readonly string[] } = JSON.parse("__SORBEL_CODE_CACHE_BUILD__");

const scope = self as unknown as ServiceWorkerGlobalScope;
const name = codeCacheName(BUILD.version);
const kept = keptPaths(BUILD.files, scope.location.origin);

// The browser has both; the type library has neither yet.
type RouterInstallEvent = ExtendableEvent & { addRoutes?: (rules: unknown) => Promise<void> };
declare const URLPattern: new (init: Record<string, string>) => object;

scope.addEventListener("install", (event: RouterInstallEvent) => {
  // Without routes every document would pass through the worker, whose
  // fall-back to the network the host's interception does not see: no install.
  if (!event.addRoutes) throw new Error("this browser has no service worker routes");
  event.waitUntil(
    event
      .addRoutes([
        { condition: { requestMode: "navigate" }, source: "network" },
        { condition: { urlPattern: "/assets/*", requestMethod: "GET" }, source: { cacheName: name } },
        // Everything else as if there were no worker: the host's interception
        // answers the origin's other files, the network the rest.
        { condition: { urlPattern: new URLPattern({}) }, source: "network" },
      ])
      .then(() => fillCodeCache(scope.caches, name, BUILD.files))
      .then(() => scope.skipWaiting()),
  );
});

scope.addEventListener("activate", (event) => {
  event.waitUntil(dropOtherBuilds(scope.caches, name).then(() => scope.clients.claim()));
});

// What the routes leave: the origin's other files, and a file the cache lost.
scope.addEventListener("fetch", (event) => {
  switch (routeRequest(event.request, scope.location.origin, kept)) {
    case "cache":
      return event.respondWith(answerFromCache(scope.caches, name, event.request, (request) => fetch(request)));
    case "host":
      return event.respondWith(fetch(event.request));
    case "refuse":
      return event.respondWith(Response.error());
    case "pass":
      return;
  }
});
