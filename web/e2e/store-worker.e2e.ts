import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import type { DbWorkerOutput } from "../store/worker/messages.ts";
import { checkpoint, launch, type Browser } from "./harness.ts";

type StorePage = {
  store: {
    tabId: string;
    received: DbWorkerOutput[];
    notes: string;
    hasLocks(): boolean;
    watch(query: string): void;
    write(body: string): string;
  };
};


/** The bodies in the latest full answer for the notes query. */
async function waitForNotes(page: Page, bodies: string[]): Promise<void> {
  await page.waitForFunction((expected) => {
    const { store } = window as unknown as StorePage;
    let rows: { body: string }[] | undefined;
    for (const message of store.received) {
      if (message.type !== "onQueryPatches" || message.tabId !== store.tabId) continue;
      for (const entry of message.queryPatches) {
        if (entry.query !== store.notes) continue;
        for (const patch of entry.patches) {
          if (patch.op === "replaceAll") rows = patch.value as { body: string }[];
          else if (rows !== undefined) rows[patch.index] = patch.value as { body: string };
        }
      }
    }
    return JSON.stringify(rows?.map((r) => r.body)) === JSON.stringify(expected);
  }, bodies);
}

// Two pages and a worker start each; a busy machine needs more than the suite's default.
const timeout = 120_000;

const received = (page: Page) => page.evaluate(() => (window as unknown as StorePage).store.received.map((m) => m.type));

test("a module worker opens the store on the origin-private file system; messages sent before the lock arrive in order", async () => {
  const browser = await launch();
  const page = await browser.open("/test-pages/store-worker.html?early=first%20note");
  await page.waitForFunction(() => document.title === "ready");
  await waitForNotes(page, ["first note"]);
  // init gives no answer; getAppOwner, then the write's patches and refresh, then the query.
  expect((await received(page)).slice(0, 4)).toEqual(["onGetAppOwner", "onQueryPatches", "refreshQueries", "onQueryPatches"]);
  const folders = await page.evaluate(async () => {
    const names: string[] = [];
    for await (const name of (await navigator.storage.getDirectory() as unknown as { keys(): AsyncIterable<string> }).keys()) names.push(name);
    return names;
  });
  expect(folders).toContain(".Quenli");
  expect(await page.evaluate(() => (window as unknown as StorePage).store.hasLocks())).toBe(true);
  await checkpoint(page, "store-worker");
}, timeout);

test("with navigator.locks removed the in-page fallback lets the page run the worker itself", async () => {
  const browser = await launch();
  const page = await browser.open("/test-pages/store-worker.html?nolocks&early=without%20locks");
  await page.waitForFunction(() => document.title === "ready");
  expect(await page.evaluate(() => "locks" in navigator && typeof navigator.locks.request === "function")).toBe(true);
  await waitForNotes(page, ["without locks"]);
}, timeout);

test("a second page reaches the first page's worker; its writes show in the first page, and it takes over when the first closes", async () => {
  const browser = await launch();
  const first = await browser.open("/test-pages/store-worker.html");
  await first.waitForFunction(() => document.title === "ready");
  await first.evaluate(() => (window as unknown as StorePage).store.watch((window as unknown as StorePage).store.notes));
  await waitForNotes(first, []);

  const second = await browser.context.newPage();
  await second.goto(first.url());
  await second.waitForFunction(() => document.title === "ready");
  await second.evaluate(() => {
    const { store } = window as unknown as StorePage;
    store.watch(store.notes);
    store.write("from the second page");
  });
  await waitForNotes(second, ["from the second page"]);
  await waitForNotes(first, ["from the second page"]);
  // Both pages heard the one owner: the second page's init went to the running worker and was ignored.
  const owners = await Promise.all([first, second].map((p) => p.evaluate(() => (window as unknown as StorePage).store.received.filter((m) => m.type === "onGetAppOwner").map((m) => (m as { appOwner: { id: string } }).appOwner.id))));
  expect(new Set(owners.flat()).size).toBe(1);

  await first.close();
  // The second page now holds the lock, starts its own worker on the same file and refreshes its queries.
  await second.waitForFunction(() => (window as unknown as StorePage).store.received.some((m) => m.type === "refreshQueries" && !("tabId" in m && m.tabId !== undefined)));
  await second.evaluate(() => (window as unknown as StorePage).store.write("after failover"));
  await waitForNotes(second, ["after failover", "from the second page"]);
  await checkpoint(second, "store-worker-failover");
}, timeout);
