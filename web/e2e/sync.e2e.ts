// Two browser profiles of one owner, each the application's store on its own
// private file system, synchronising through the built relay on loopback.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { relayBuilt, startRelay } from "../store/sync/relay-fixture.ts";
import { checkpoint, launch, newProfileDir, type Browser } from "./harness.ts";

interface Recipe {
  readonly id: string;
  readonly title: string;
  readonly method: string | null;
  readonly rating: number | null;
}
type RecipeEdit = { readonly title?: string; readonly method?: string; readonly rating?: number };
interface SyncPage {
  mnemonic(): Promise<string | null>;
  restore(phrase: string): void;
  write(titles: readonly string[]): Promise<void>;
  edit(id: string, values: RecipeEdit): Promise<void>;
  recipes(): Promise<Recipe[]>;
  timestamps(): Promise<string[]>;
}
type Call = { [K in keyof SyncPage]: SyncPage[K] extends (...args: infer A) => infer R ? (...args: A) => R : never };

const call = <K extends keyof SyncPage>(page: Page, name: K, ...args: Parameters<Call[K]>): Promise<Awaited<ReturnType<Call[K]>>> =>
  page.evaluate(
    ([n, a]) => (window as unknown as { syncPage: Record<string, (...x: unknown[]) => unknown> }).syncPage[n]!(...a),
    [name, args] as const,
  ) as Promise<Awaited<ReturnType<Call[K]>>>;

async function openSyncPage(browser: Browser, relayUrl: string): Promise<Page> {
  // Before the application's script reads it; blank pages have no storage.
  await browser.context.addInitScript((url) => {
    if (window.location.protocol === "http:") window.localStorage.setItem("sorbel-relay-url", url);
  }, relayUrl);
  const page = await browser.open("/test-pages/sync.html");
  await page.waitForFunction(() => document.title === "ready");
  return page;
}

async function until<T>(read: () => Promise<T>, done: (value: T) => boolean, what: string, ms = 20_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value).slice(0, 300)}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

const health = async (port: number) =>
  (await (await fetch(`http://127.0.0.1:${port}/health`)).json()) as { connections: number; subscriptions: number };

/** Device A with its phrase, and device B joined to the same owner with it. */
async function twoDevices(relayUrl: string): Promise<{ a: Browser; pageA: Page; b: Browser; pageB: Page; phrase: string }> {
  const a = await launch({ profileDir: newProfileDir() });
  const pageA = await openSyncPage(a, relayUrl);
  const phrase = await call(pageA, "mnemonic");
  expect(phrase?.split(" ")).toHaveLength(24);
  // B joins with A's phrase; the restore reloads the application page.
  const b = await launch({ profileDir: newProfileDir() });
  let pageB = await openSyncPage(b, relayUrl);
  await Promise.all([pageB.waitForURL((url) => url.pathname === "/"), call(pageB, "restore", phrase!)]);
  pageB = await b.open("/test-pages/sync.html");
  await pageB.waitForFunction(() => document.title === "ready");
  return { a, pageA, b, pageB, phrase: phrase! };
}

test.skipIf(!relayBuilt())(
  "two devices of one owner converge after offline writes, a new row shows on the other within 2 s, and two tabs share one connection",
  async () => {
    const relay = await startRelay();
    try {
      const { a, pageA, b, pageB, phrase } = await twoDevices(relay.url);
      expect(await call(pageB, "mnemonic")).toBe(phrase);
      expect(await call(pageB, "recipes")).toEqual([]);

      // A writes while the relay is down (kept short: the back-off grows with every failure).
      await relay.stop();
      await call(pageA, "write", Array.from({ length: 100 }, (_, i) => `Offline ${String(i).padStart(3, "0")}`));
      expect(await call(pageA, "recipes")).toHaveLength(100);

      await relay.restart();
      const rowsA = await call(pageA, "recipes");
      await until(() => call(pageB, "recipes"), (rows) => JSON.stringify(rows) === JSON.stringify(rowsA), "B to hold A's rows");
      expect(await call(pageB, "timestamps")).toEqual(await call(pageA, "timestamps"));
      await checkpoint(pageB, "sync-converged");

      // A row written on B reaches A as a broadcast.
      const written = Date.now();
      await call(pageB, "write", ["Written on B"]);
      await until(() => call(pageA, "recipes"), (rows) => rows.some((r) => r.title === "Written on B"), "A to show B's row", 5000);
      expect(Date.now() - written).toBeLessThan(2000);
      expect(await call(pageA, "timestamps")).toEqual(await call(pageB, "timestamps"));
      await b.close();

      // A second tab of A goes through the first tab's worker: still one connection.
      const secondTab = await a.context.newPage();
      await secondTab.goto(pageA.url());
      await secondTab.waitForFunction(() => document.title === "ready");
      expect((await call(secondTab, "recipes")).length).toBe(101);
      const counts = await until(() => health(relay.port), (h) => h.connections === 1, "B's connection to close");
      expect(counts.connections).toBe(1);
    } finally {
      await relay.remove();
    }
  },
  180_000,
);

test.skipIf(!relayBuilt())(
  "one recipe edited on two devices apart reads the same on both once they meet: each field keeps its later edit",
  async () => {
    const relay = await startRelay();
    try {
      const { a, pageA, b, pageB } = await twoDevices(relay.url);
      await call(pageA, "write", ["Bœuf bourguignon"]);
      const [recipe] = await until(() => call(pageB, "recipes"), (rows) => rows.length === 1, "B to hold the recipe");

      await relay.stop();
      // Apart: A renames it and rates it, B writes the method and rates it later.
      await call(pageA, "edit", recipe!.id, { title: "Bœuf bourguignon (Julia's)", rating: 3 });
      await call(pageB, "edit", recipe!.id, { method: "Brown the beef.\nAdd 750 ml red wine; simmer 3 h.", rating: 5 });
      await call(pageA, "edit", recipe!.id, { title: "Bœuf bourguignon — Julia's, 6 servings" });

      await relay.restart();
      const expected = { title: "Bœuf bourguignon — Julia's, 6 servings", method: "Brown the beef.\nAdd 750 ml red wine; simmer 3 h.", rating: 5 };
      const same = (rows: Recipe[]) => rows.length === 1 && rows[0]!.title === expected.title && rows[0]!.method === expected.method && rows[0]!.rating === expected.rating;
      await until(() => call(pageA, "recipes"), same, "A to hold both devices' edits");
      await until(() => call(pageB, "recipes"), same, "B to hold both devices' edits");
      expect(await call(pageA, "recipes")).toEqual(await call(pageB, "recipes"));
      expect(await call(pageA, "timestamps")).toEqual(await call(pageB, "timestamps"));
      await a.close();
      await b.close();
    } finally {
      await relay.remove();
    }
  },
  180_000,
);
