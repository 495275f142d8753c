// The recipes screen in the browser on the real store (OPFS), filled through the
// test build's seeding hook: layout at three widths, search, filters, tags,
// sort, both views, empty states, chips, adding and rating.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { installFakeHost } from "./fake-host.ts";
import { baseUrl, checkpoint, launch } from "./harness.ts";
import type { SeedRecipesOptions, TestWrite } from "../test-pages/seed-recipes.ts";

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
const timeout = 120_000;

type Hooks = {
  __sorbelTest: {
    seedRecipes(count: number, options?: SeedRecipesOptions): Promise<string[]>;
    writeRows(writes: readonly TestWrite[]): Promise<string[]>;
  };
};

const seed = (page: Page, count: number, options: SeedRecipesOptions = {}) =>
  page.evaluate(([c, o]) => (window as unknown as Hooks).__sorbelTest.seedRecipes(c, o), [count, options] as const);
const write = (page: Page, writes: TestWrite[]) => page.evaluate((w) => (window as unknown as Hooks).__sorbelTest.writeRows(w), writes);

/** The recipes screen with the seeding hook ready, on a fresh profile. */
async function openRecipes(viewport = WIDE, host = false) {
  const browser = await launch({ viewport });
  if (host) await installFakeHost(browser.context, new URL(baseUrl()).origin);
  const page = await browser.open("/recipes");
  await page.locator('[data-screen="Recipes"]').waitFor();
  await page.waitForFunction(() => typeof (window as unknown as Partial<Hooks>).__sorbelTest?.writeRows === "function");
  return { browser, page };
}

const count = (page: Page) => page.locator('[data-slot="recipe-count"]').innerText();
const cardTitles = (page: Page) => page.locator('[data-slot="recipe-card"] h3').allInnerTexts();
const columns = (page: Page) =>
  page.locator('[data-slot="recipe-grid"]').evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(" ").length);
const search = (page: Page) => page.getByPlaceholder("Search recipes...");
const params = (page: Page) => page.evaluate(() => Object.fromEntries(new URLSearchParams(location.search)));

test("the grid at 1280, 900 and 390 px: columns, cards alike, the add button on narrow windows opening New Recipe", async () => {
  const { page } = await openRecipes();
  await seed(page, 12, { lines: 2, tags: 3 });
  await seed(page, 12, { titlePrefix: "Slow-braised short ribs with a very long title that wraps", imageBytes: 4000 });
  await expect.poll(() => count(page)).toBe("24 recipes");
  await page.locator('[data-slot="recipe-card"]').first().waitFor();
  expect(await columns(page)).toBe(5);
  // Same height for one-line and two-line titles, so the virtual grid measures right.
  const heights = await page.locator('[data-slot="recipe-card"]').evaluateAll((cards) => new Set(cards.map((c) => (c as HTMLElement).offsetHeight)).size);
  expect(heights).toBe(1);
  expect(await page.getByRole("button", { name: "Add recipe", exact: true }).count()).toBe(0);
  await page.locator('[data-slot="recipe-card"] img').first().waitFor();
  await checkpoint(page, "recipes-1280");

  await page.setViewportSize({ width: 900, height: 800 });
  await expect.poll(() => columns(page)).toBe(3);
  await checkpoint(page, "recipes-900");

  await page.setViewportSize(NARROW);
  await expect.poll(() => columns(page)).toBe(2);
  const add = page.getByRole("button", { name: "Add recipe", exact: true });
  await add.waitFor();
  // Sort and view controls are for wide windows only.
  expect(await page.getByRole("button", { name: "List view" }).count()).toBe(0);
  await checkpoint(page, "recipes-390");
  await add.click();
  await expect.poll(() => page.locator('[data-slot="sheet-title"]').innerText()).toBe("New Recipe");
  expect((await params(page)).recipeId).toMatch(/.+/);
}, timeout);
