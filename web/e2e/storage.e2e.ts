import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpoint, launch, newProfileDir } from "./harness.ts";

async function openSmoke(browser: Awaited<ReturnType<typeof launch>>): Promise<Page> {
  const page = await browser.open("/test-pages/storage-smoke.html");
  await page.waitForFunction(() => document.title === "ready");
  return page;
}

function runSql(page: Page, sql: string): Promise<unknown[][]> {
  return page.evaluate((s) => (window as unknown as { runSql(s: string): Promise<unknown[][]> }).runSql(s), sql);
}

test("a row written through the pool of access handles survives a reload and a browser restart", async () => {
  const profileDir = newProfileDir();
  const first = await launch({ profileDir });
  let page = await openSmoke(first);
  await runSql(page, "create table if not exists note (id integer primary key, body text not null) strict");
  await runSql(page, "insert into note (body) values ('kept across starts')");
  expect(await runSql(page, "select body from note")).toEqual([["kept across starts"]]);

  await page.reload();
  await page.waitForFunction(() => document.title === "ready");
  expect(await runSql(page, "select body from note")).toEqual([["kept across starts"]]);
  await checkpoint(page, "storage-smoke");
  await first.close();

  const second = await launch({ profileDir });
  page = await openSmoke(second);
  expect(await runSql(page, "select body from note")).toEqual([["kept across starts"]]);
  const dirs = await page.evaluate(async () => {
    const names: string[] = [];
    const root = (await navigator.storage.getDirectory()) as unknown as { keys(): AsyncIterable<string> };
    for await (const name of root.keys()) names.push(name);
    return names;
  });
  expect(dirs).toContain(".smoke-pool");
});
