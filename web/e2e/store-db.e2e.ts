import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpoint, launch, newProfileDir, type Browser } from "./harness.ts";

async function openPage(browser: Browser): Promise<Page> {
  const page = await browser.open("/test-pages/store-db.html");
  await page.waitForFunction(() => document.title === "ready");
  return page;
}

function storeDb(page: Page, request: Record<string, unknown>): Promise<unknown> {
  return page.evaluate((r) => (window as unknown as { storeDb(r: unknown): Promise<unknown> }).storeDb(r), request);
}

/** Names in a folder of the origin-private file system, by path from its root. */
function listFolder(page: Page, path: string[]): Promise<string[]> {
  return page.evaluate(async (parts) => {
    type Folder = FileSystemDirectoryHandle & { keys(): AsyncIterable<string> };
    let folder = (await navigator.storage.getDirectory()) as Folder;
    for (const part of parts) folder = (await folder.getDirectoryHandle(part)) as Folder;
    const names: string[] = [];
    for await (const name of folder.keys()) names.push(name);
    return names.sort();
  }, path);
}

test("the store's database lives in its pool on the origin-private file system and survives a reload and a browser restart", async () => {
  const profileDir = newProfileDir();
  const first = await launch({ profileDir });
  let page = await openPage(first);
  const created = (await storeDb(page, { type: "open", name: "Quenli" })) as { isNew: boolean; ownerId: string; file: string };
  expect(created.isNew).toBe(true);
  expect(created.file).toBe("quenli1.db");
  await storeDb(page, { type: "write", noteId: "n1", body: "kept across starts" });

  expect(await listFolder(page, [])).toContain(".Quenli");
  // The pool holds its six file slots in its own folder.
  const slots = await listFolder(page, [".Quenli", ".opaque"]);
  expect(slots).toHaveLength(6);

  await page.reload();
  await page.waitForFunction(() => document.title === "ready");
  expect(await storeDb(page, { type: "open", name: "Quenli" })).toEqual({ ...created, isNew: false });
  await storeDb(page, { type: "write", noteId: "n2", body: "after reload" });
  await checkpoint(page, "store-db");
  await first.close();

  const second = await launch({ profileDir });
  page = await openPage(second);
  expect(await storeDb(page, { type: "open", name: "Quenli" })).toEqual({ ...created, isNew: false });
  expect(await storeDb(page, { type: "read" })).toEqual([
    { id: "n1", body: "kept across starts" },
    { id: "n2", body: "after reload" },
  ]);
  // Opening again did not clear the pool or add slots.
  expect(await listFolder(page, [".Quenli", ".opaque"])).toEqual(slots);
});

test("a database written with the rollback journal opens with every row, then keeps its writes in the write-ahead log", async () => {
  const browser = await launch({ profileDir: newProfileDir() });
  try {
    const page = await openPage(browser);
    const created = (await storeDb(page, { type: "open", name: "Quenli" })) as { ownerId: string };
    await storeDb(page, { type: "write", noteId: "n1", body: "Crème brûlée — 2 × 150 g" });
    await storeDb(page, { type: "close" });
    // What the file looked like before: no log beside it, and a last row written with the journal.
    const before = (await storeDb(page, { type: "rollbackJournalWrite", name: "Quenli", noteId: "n2", body: "🍋 zest, 'half-valid <b>markup" })) as {
      mode: string;
      files: string[];
    };
    expect(before.mode).toBe("delete");
    expect(before.files).toContain("/quenli1.db");
    expect(before.files).not.toContain("/quenli1.db-wal");

    expect(await storeDb(page, { type: "open", name: "Quenli" })).toMatchObject({ isNew: false, ownerId: created.ownerId });
    expect(await storeDb(page, { type: "journalMode" })).toBe("wal");
    await storeDb(page, { type: "write", noteId: "n3", body: "after the change of form" });
    expect(await storeDb(page, { type: "read" })).toEqual([
      { id: "n1", body: "Crème brûlée — 2 × 150 g" },
      { id: "n2", body: "🍋 zest, 'half-valid <b>markup" },
      { id: "n3", body: "after the change of form" },
    ]);
    // An exported image holds the rows still in the log and opens without it.
    expect(await storeDb(page, { type: "exportHeader", name: "Quenli" })).toEqual({ magic: "SQLite format 3", formats: [1, 1], rows: 3 });

    // Reopened, the rows kept only in the log are there.
    await page.reload();
    await page.waitForFunction(() => document.title === "ready");
    await storeDb(page, { type: "open", name: "Quenli" });
    expect(((await storeDb(page, { type: "read" })) as unknown[]).length).toBe(3);
  } finally {
    await browser.close();
  }
});

test("writes reach the database file itself once they pause", async () => {
  const browser = await launch({ profileDir: newProfileDir() });
  try {
    const page = await openPage(browser);
    await storeDb(page, { type: "open", name: "Quenli" });
    await storeDb(page, { type: "write", noteId: "n1", body: "Pfannkuchen für 4 Personen" });
    // Just written, the row is in the log only.
    expect(await storeDb(page, { type: "fileHolds", name: "Quenli", text: "Pfannkuchen für 4 Personen" })).toBe(false);
    await expect.poll(() => storeDb(page, { type: "fileHolds", name: "Quenli", text: "Pfannkuchen für 4 Personen" }), { timeout: 10_000 }).toBe(true);
    expect(await storeDb(page, { type: "read" })).toEqual([{ id: "n1", body: "Pfannkuchen für 4 Personen" }]);
  } finally {
    await browser.close();
  }
});
