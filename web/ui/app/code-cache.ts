// The service worker's rules. Inside the desktop host every file reaches the
// page through the host's interception, where the browser keeps no compiled
// code; files the service worker hands out from Cache Storage have their
// scripts and WebAssembly compiled once and kept. Only the build's own
// content-named files are kept, each under its own name, so a new build (new
// names) can never be answered with an older one's file.

export const CODE_CACHE_PREFIX = "sorbel-code-";

/** One cache per build: its version names every file it holds. */
export const codeCacheName = (version: string): string => CODE_CACHE_PREFIX + version;

/** The kept files' paths as request addresses spell them (percent-encoded), for `routeRequest`. */
export const keptPaths = (files: readonly string[], origin: string): ReadonlySet<string> =>
  new Set(files.map((f) => new URL(f, origin).pathname));

type RequestLike = Pick<Request, "method" | "mode" | "url">;

/**
 * What the worker does with a request: "cache" for a kept file, "host" for any
 * other request of the origin (fetched by the worker itself, whose requests the
 * host answers: one the worker let pass would leave the host's interception),
 * "refuse" for a navigation (the routes send those to the network; one that
 * reaches the worker would leave the host's interception), and "pass" for
 * another origin's.
 */
export type Route = "cache" | "host" | "refuse" | "pass";

export function routeRequest(request: RequestLike, origin: string, kept: ReadonlySet<string>): Route {
  let url: URL;
  try {
    url = new URL(request.url);
  } catch {
    return "pass";
  }
  if (url.origin !== origin) return "pass";
  if (request.mode === "navigate") return "refuse";
  // With a query it is not the plain file the cache holds.
  return request.method === "GET" && url.search === "" && kept.has(url.pathname) ? "cache" : "host";
}

type CachesLike = Pick<CacheStorage, "open" | "keys" | "delete">;

/** Fills this build's cache from the host; a file that cannot be fetched fails the install. */
export async function fillCodeCache(caches: Pick<CacheStorage, "open">, name: string, files: readonly string[]): Promise<void> {
  const cache = await caches.open(name);
  await cache.addAll([...files]);
}

/** Removes every earlier build's cache (and only ours). */
export async function dropOtherBuilds(caches: CachesLike, name: string): Promise<void> {
  const names = await caches.keys();
  await Promise.all(names.filter((n) => n.startsWith(CODE_CACHE_PREFIX) && n !== name).map((n) => caches.delete(n)));
}

/** The kept file, or the host's answer when the cache has lost it. */
export async function answerFromCache(
  caches: Pick<CacheStorage, "open">,
  name: string,
  request: Request,
  fetchFromHost: (request: Request) => Promise<Response>,
): Promise<Response> {
  const cache = await caches.open(name);
  const kept = await cache.match(request);
  return kept ?? fetchFromHost(request);
}
