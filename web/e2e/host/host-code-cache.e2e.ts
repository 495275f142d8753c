// The code cache in the real host: a first start installs the build's service
// worker, a restart gets the interface's scripts and SQLite's WebAssembly from
// its cache (so their compiled code is kept) and the document from the host,
// and what an older build left in Cache Storage is never served and goes once
// this build's worker is in place.
import { existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { addBrowserFlags, hostSession, makeHome, startDisplay, waitFor, windowCheckpoint, windowGeometry, type Display, type Home } from "./host-harness.ts";

const HOST_TEST_TIMEOUT = 180_000;

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

async function session(home: Home, body: (page: Page) => Promise<void>): Promise<void> {
  expect(await hostSession(home, [], body), "console errors in the page or its workers").toEqual([]);
}

const recipesScreen = (page: Page) => page.locator('[data-screen="Recipes"]').waitFor({ timeout: 60_000 });

/** The build's version from the document, once this build's worker runs and has filled its cache. */
const installed = (page: Page) =>
  waitFor(
    "the code cache worker",
    () =>
      page.evaluate(async () => {
        const version = document.querySelector('meta[name="sorbel-build"]')?.getAttribute("content");
        const active = (await navigator.serviceWorker.getRegistration("/"))?.active;
        return version && active?.state === "activated" && active.scriptURL.endsWith(`/sw.js?build=${version}`) ? version : undefined;
      }),
    60_000,
  );

/** Where the page's and the store worker's files of the origin came from ("cache-storage" or "" for the host), by name without hash. */
async function deliveries(page: Page): Promise<Record<string, string>> {
  const read = () =>
    Object.fromEntries(
      performance
        .getEntriesByType("resource")
        .map((e) => e as PerformanceResourceTiming & { deliveryType: string })
        .filter((e) => new URL(e.name).origin === location.origin)
        .map((e) => [new URL(e.name).pathname.replace(/-[\w-]{8}(\.\w+)$/, "$1"), e.deliveryType]),
    );
  const worker = await waitFor("the store worker", () => page.workers().find((w) => w.url().includes("/assets/Db.worker-")));
  return { ...(await page.evaluate(read)), ...(await worker.evaluate(read)) };
}

const FROM_CACHE = {
  "/assets/index.js": "cache-storage",
  "/assets/interface.js": "cache-storage",
  "/assets/sqlite3.wasm": "cache-storage",
  "/assets/db-worker-gate.js": "cache-storage",
};

type TraceEvent = { name: string; args?: { data?: { url?: string; consumedCacheSize?: number } } };

/** Bytes of kept compiled code each module script of the origin was compiled from (0: compiled from source), by name without hash. */
async function compiledFromCache(traceFile: string): Promise<Record<string, number>> {
  // The browser writes the whole file once the trace's time is up.
  const size = await waitFor("the start-up trace", () => {
    if (!existsSync(traceFile)) return undefined;
    const now = statSync(traceFile).size;
    return now > 0 && readFileSync(traceFile, "utf8").trimEnd().endsWith("}") ? now : undefined;
  });
  expect(size).toBeGreaterThan(0);
  const events = (JSON.parse(readFileSync(traceFile, "utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
  const kept: Record<string, number> = {};
  for (const e of events) {
    const url = e.name === "v8.compileModule" ? e.args?.data?.url : undefined;
    if (url?.includes("/assets/")) kept[new URL(url).pathname.replace(/-[\w-]{8}(\.\w+)$/, "$1")] = e.args?.data?.consumedCacheSize ?? 0;
  }
  return kept;
}

test("a restart gets the interface's scripts and SQLite from the code cache the first start installed, and shows the recipes screen", async () => {
  const home = makeHome(display);
  try {
    await session(home, async (page) => {
      await recipesScreen(page);
      const version = await installed(page);
      const cached = await page.evaluate(async () => {
        const names = await caches.keys();
        const cache = await caches.open(names[0]!);
        const paths = (await cache.keys()).map((r) => new URL(r.url).pathname);
        return { names, paths, document: (await cache.match("/")) !== undefined };
      });
      expect(cached.names).toEqual([`sorbel-code-${version}`]);
      expect(cached.document, "the document is always the host's").toBe(false);
      expect(cached.paths.every((p) => p.startsWith("/assets/"))).toBe(true);
      expect(cached.paths.some((p) => /^\/assets\/sqlite3-[\w-]+\.wasm$/.test(p))).toBe(true);
    });
    await session(home, async (page) => {
      await recipesScreen(page);
      expect(await deliveries(page)).toMatchObject(FROM_CACHE);
      // The document still came from the host, as the new build's would.
      const document = await page.evaluate(() => (performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming & { deliveryType: string }).deliveryType);
      expect(document).toBe("");
      const window = await waitFor("the window", () => windowGeometry(display));
      await windowCheckpoint(display, window.id, "host-restart-from-code-cache-1200x800");
    });
    // Scripts run from the cache leave their compiled code beside them; the
    // next start compiles the window's and the store worker's from it.
    const traceFile = join(home.dir, "start-trace.json");
    addBrowserFlags(home, "--trace-startup=disabled-by-default-v8.compile", `--trace-startup-file=${traceFile}`, "--trace-startup-duration=8", "--trace-startup-format=json");
    await session(home, async (page) => {
      await recipesScreen(page);
      const kept = await compiledFromCache(traceFile);
      expect(kept["/assets/interface.js"], "the interface's own module").toBeGreaterThan(0);
      expect(kept["/assets/db-worker-gate.js"], "the store worker's module").toBeGreaterThan(0);
    });
  } finally {
    await home.remove();
  }
}, HOST_TEST_TIMEOUT);

test("what an older build left under the same names is never served, and goes once this build's worker is installed", async () => {
  const home = makeHome(display);
  const older = "sorbel-code-0000older0build0";
  try {
    await session(home, async (page) => {
      await recipesScreen(page);
      await installed(page);
      // The profile as an older build would leave it: its cache holding broken
      // files under this build's names, and no worker of this build yet.
      await page.evaluate(async (older) => {
        const current = (await caches.keys())[0]!;
        const stale = await caches.open(older);
        for (const request of await (await caches.open(current)).keys()) {
          await stale.put(request.url, new Response("throw new Error('an older build was served')", { headers: { "content-type": "text/javascript" } }));
        }
        for (const registration of await navigator.serviceWorker.getRegistrations()) await registration.unregister();
        await caches.delete(current);
      }, older);
    });
    await session(home, async (page) => {
      await recipesScreen(page);
      const version = await installed(page);
      expect(await page.evaluate(() => caches.keys())).toEqual([`sorbel-code-${version}`]);
    });
    await session(home, async (page) => {
      await recipesScreen(page);
      expect(await deliveries(page)).toMatchObject(FROM_CACHE);
    });
  } finally {
    await home.remove();
  }
}, HOST_TEST_TIMEOUT);
