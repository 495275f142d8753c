// Two browser profiles of one owner, each the application's store on its own
// private file system, synchronising through the built relay on loopback.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { relayBuilt, startRelay } from "../store/sync/relay-fixture.ts";
import { checkpoint, launch, newProfileDir, type Browser } from "./harness.ts";

interface Recipe {
  readonly id: string;
  readonly title: string;
}
interface SyncPage {
  mnemonic(): Promise<string | null>;
  restore(phrase: string): void;
  write(titles: readonly string[]): Promise<void>;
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

test.skipIf(!relayBuilt())(
  "two devices of one owner converge after offline writes, a new row shows on the other within 2 s, and two tabs share one connection",
  async () => {
    const relay = await startRelay();
    try {
      const a = await launch({ profileDir: newProfileDir() });
      const pageA = await openSyncPage(a, relay.url);
      const phrase = await call(pageA, "mnemonic");
      expect(phrase?.split(" ")).toHaveLength(24);

      // B joins with A's phrase; the restore reloads the application page.
      const b = await launch({ profileDir: newProfileDir() });
      let pageB = await openSyncPage(b, relay.url);
      await Promise.all([pageB.waitForURL((url) => url.pathname === "/"), call(pageB, "restore", phrase!)]);
      pageB = await b.open("/test-pages/sync.html");
      await pageB.waitForFunction(() => document.title === "ready");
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
