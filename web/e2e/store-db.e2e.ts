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
