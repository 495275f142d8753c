import { expect, test } from "vitest";
import { checkpoint, launch } from "./harness.ts";

type IndexPage = {
  recipeIndexPage: { count(): number; search(query: string): string[] };
};

// Storing 1,000 recipes and reading them back on a busy machine takes a while.
const timeout = 240_000;

test("1,000 stored recipes after a reload: all summarised and found by part of a word", async () => {
  const browser = await launch();
  const page = await browser.open("/test-pages/recipe-index.html?seed=1000");
  await page.waitForFunction(() => document.title === "ready", undefined, { timeout });

  await page.goto(new URL("/test-pages/recipe-index.html", page.url()).href);
  await page.waitForFunction(() => document.title === "ready", undefined, { timeout });
  expect(await page.locator("#status").textContent()).toBe("1000 recipes indexed");
  const search = (query: string) => page.evaluate((q) => (window as unknown as IndexPage).recipeIndexPage.search(q), query);
  expect(await search("ghet")).toEqual(["Spaghetti carbonara"]);
  expect(await search("orbis")).toHaveLength(999);
  await checkpoint(page, "recipe-index-1000");
}, timeout);
