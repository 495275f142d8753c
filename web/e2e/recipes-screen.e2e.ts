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
  await expect.poll(() => page.locator("textarea[aria-label='Recipe Title']").inputValue()).toBe("New Recipe");
  expect((await params(page)).recipeId).toMatch(/.+/);
}, timeout);

const emptyState = (page: Page) => page.locator('[data-slot="recipes-empty-state"]');
const dialogTitle = (page: Page) => page.getByRole("dialog").locator('[data-slot="dialog-title"]').innerText();

test("an empty book: the first-recipe state without Import from URL in a browser; Import File and Add Recipe", async () => {
  const { page } = await openRecipes();
  await emptyState(page).getByText("No recipes yet").waitFor();
  expect(await count(page)).toBe("0 recipes");
  expect(await emptyState(page).getByText("Get started by adding your first recipe or importing from another app").count()).toBe(1);
  expect(await page.getByRole("button", { name: "Import from URL" }).count()).toBe(0);
  await checkpoint(page, "recipes-empty-1280");
  await emptyState(page).getByRole("button", { name: "Import File" }).click();
  expect(await dialogTitle(page)).toBe("Import Recipes");
  await page.keyboard.press("Escape");
  await emptyState(page).getByRole("button", { name: "Add Recipe" }).click();
  await expect.poll(() => page.locator("textarea[aria-label='Recipe Title']").inputValue()).toBe("New Recipe");
  await expect.poll(() => count(page)).toBe("1 recipe");
  // Closing the sheet takes recipeId out of the address.
  await page.keyboard.press("Escape");
  await expect.poll(async () => (await params(page)).recipeId).toBeUndefined();
}, timeout);

test("inside the host: Import from URL in the empty state, and the narrow add button's menu", async () => {
  const { page } = await openRecipes(NARROW, true);
  await emptyState(page).getByRole("button", { name: "Import from URL" }).click();
  expect(await dialogTitle(page)).toBe("Import from URL");
  await page.keyboard.press("Escape");
  await seed(page, 1);
  await page.getByRole("button", { name: "Add recipe", exact: true }).click();
  expect(await page.getByRole("menuitem").allInnerTexts()).toEqual(["New Recipe", "Import from URL"]);
  await page.getByRole("menuitem", { name: "Import from URL" }).click();
  expect(await dialogTitle(page)).toBe("Import from URL");
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "Add recipe", exact: true }).click();
  await page.getByRole("menuitem", { name: "New Recipe" }).click();
  await expect.poll(() => page.locator("textarea[aria-label='Recipe Title']").inputValue()).toBe("New Recipe");
}, timeout);

/** Clicks the stars of the recipe's card or row at the given share of their width. */
async function clickStars(page: Page, scope: string, title: string, share: number) {
  const stars = page.locator(scope, { hasText: title }).getByRole("slider", { name: "Rating" });
  // Placed from the laid-out size where the stars stand at the press: a card
  // moves as it enters the grid and lifts under the pointer.
  const [width, height] = await stars.evaluate((e) => [(e as HTMLElement).offsetWidth, (e as HTMLElement).offsetHeight]);
  await stars.click({ position: { x: width! * share, y: height! / 2 } });
}

test("on a phone the grid ends above the floating add button: the last card's stars and score stay uncovered and rate", async () => {
  const { page } = await openRecipes(NARROW);
  await seed(page, 8, { lines: 1 });
  await expect.poll(() => count(page)).toBe("8 recipes");
  const add = page.getByRole("button", { name: "Add recipe", exact: true });
  await add.waitFor();
  await page.locator('[data-slot="recipes-screen"]').evaluate((el) => el.scrollTo(0, el.scrollHeight));
  // The last card stands in the right column, under the button before it had room.
  const last = page.locator('[data-slot="recipe-card"]', { hasText: "Recipe 7" });
  await last.waitFor();
  await expect.poll(() => last.evaluate((card) => getComputedStyle(card).opacity)).toBe("1");
  const covered = await last.locator('[data-slot="rating-stars"]').evaluate((control) => {
    const box = control.getBoundingClientRect();
    const points = [0.05, 0.3, 0.55, 0.8, 0.97].map((share) => [box.left + box.width * share, box.top + box.height / 2] as const);
    return points.filter(([x, y]) => !control.contains(document.elementFromPoint(x, y))).length;
  });
  expect(covered).toBe(0);
  await checkpoint(page, "recipes-phone-last-row-390");
  await clickStars(page, '[data-slot="recipe-card"]', "Recipe 7", 0.75);
  await expect.poll(() => last.getByText(/^[1-9]\d?\/10$/).count()).toBe(1);
  expect((await params(page)).recipeId).toBeUndefined();
  // On a wide window nothing floats and the grid keeps its own bottom margin.
  await page.setViewportSize(WIDE);
  await expect.poll(() => add.count()).toBe(0);
  await page.locator('[data-slot="recipes-screen"]').evaluate((el) => el.scrollTo(0, el.scrollHeight));
  await checkpoint(page, "recipes-phone-last-row-1280");
}, timeout);

test("search, suggestions, blank text, tags over 150 recipes, quick filters, rating from a card, sort, a delete during a search", async () => {
  const { page } = await openRecipes();
  const tagged = await seed(page, 150, { titlePrefix: "Tagged", tags: 1 });
  const plain = await seed(page, 10, { titlePrefix: "Plain", lines: 1 });
  await expect.poll(() => count(page)).toBe("160 recipes");

  await search(page).fill("lain");
  const box = page.getByRole("listbox", { name: "Suggestions" });
  expect(await box.getByRole("button").allInnerTexts()).toEqual(["Plain 0", "Plain 1", "Plain 2", "Plain 3", "Plain 4"]);
  await box.getByRole("button", { name: "Plain 3" }).click();
  expect(await search(page).inputValue()).toBe("Plain 3");
  expect(await box.count()).toBe(0);
  await expect.poll(() => cardTitles(page)).toContain("Plain 3");
  expect((await cardTitles(page)).every((t) => t.startsWith("Plain"))).toBe(true);

  // Blanks switch to the search, which finds nothing.
  await search(page).fill("   ");
  await page.getByText("No matching recipes").waitFor();
  expect(await count(page)).toBe("0 recipes");
  await page.getByRole("button", { name: "Clear Filters" }).click();
  await expect.poll(() => count(page)).toBe("160 recipes");
  expect(await search(page).inputValue()).toBe("");

  // Every recipe under the tag, not the index's first hundred.
  await page.getByRole("button", { name: "Advanced filters" }).click();
  await page.getByRole("button", { name: "Select tags..." }).click();
  await page.getByRole("option", { name: "tag 1" }).click();
  expect(await page.getByRole("option", { name: "tag 1" }).innerText()).toContain("✓");
  await page.keyboard.press("Escape");
  await expect.poll(() => count(page)).toBe("150 recipes");
  expect(await page.getByRole("button", { name: "1 selected" }).count()).toBe(1);
  await page.getByRole("button", { name: "Remove tag 1" }).click();
  await expect.poll(() => count(page)).toBe("160 recipes");
  await page.getByRole("button", { name: "Clear All" }).click();

  // A star click rates at once and opens nothing.
  await clickStars(page, '[data-slot="recipe-card"]', "Plain 1", 0.99);
  await expect.poll(() => page.locator('[data-slot="recipe-card"]', { hasText: "Plain 1" }).getByText("10/10").count()).toBe(1);
  expect((await params(page)).recipeId).toBeUndefined();
  expect(await page.getByRole("dialog").count()).toBe(0);

  await page.getByRole("button", { name: "High Rated" }).click();
  expect(await page.locator('[data-slot="min-rating"]').innerText()).toBe("8/10");
  await expect.poll(() => cardTitles(page)).toEqual(["Plain 1"]);
  expect(await count(page)).toBe("1 recipe");
  await page.getByRole("button", { name: "High Rated" }).click();
  expect(await page.locator('[data-slot="min-rating"]').innerText()).toBe("Any");

  await page.getByRole("combobox", { name: "Sort by" }).click();
  await page.getByRole("option", { name: "Rating" }).click();
  await expect.poll(async () => (await cardTitles(page))[0]).toBe("Plain 1");
  await page.getByRole("button", { name: "Descending" }).click();
  expect(await page.getByRole("button", { name: "Ascending" }).count()).toBe(1);
  await expect.poll(async () => (await cardTitles(page))[0]).not.toBe("Plain 1");

  // A recipe deleted while its search is shown leaves the list.
  await search(page).fill("Plain");
  await expect.poll(() => count(page)).toBe("10 recipes");
  await write(page, [{ op: "update", table: "recipes", row: { id: plain[4]!, isDeleted: 1 } }]);
  await expect.poll(() => count(page)).toBe("9 recipes");
  expect(await cardTitles(page)).not.toContain("Plain 4");

  // A card opens its recipe.
  await page.locator('[data-slot="recipe-card"]', { hasText: "Plain 2" }).locator("h3").click();
  await expect.poll(() => page.locator("textarea[aria-label='Recipe Title']").inputValue()).toBe("Plain 2");
  expect((await params(page)).recipeId).toBe(plain[2]);
  expect(tagged).toHaveLength(150);
}, timeout);

test("the list view over 2,000 recipes mounts at most 100 rows; its stars rate without opening", async () => {
  const { page } = await openRecipes();
  await seed(page, 2000, { tags: 3, lines: 1 });
  await expect.poll(() => count(page)).toBe("2000 recipes");
  await page.getByRole("radio", { name: "List view" }).click();
  const rows = page.locator('[data-slot="recipe-list-row"]');
  await rows.first().waitFor();
  expect(await rows.count()).toBeLessThanOrEqual(100);
  // Two of the three tags, then the count of the rest.
  expect(await rows.first().innerText()).toMatch(/tag \d\s+tag \d\s+\+1/);
  await clickStars(page, '[data-slot="recipe-list-row"]', "Recipe 0000", 0.5);
  await expect.poll(() => rows.first().getByText("5/10").count()).toBe(1);
  expect((await params(page)).recipeId).toBeUndefined();
  await page.locator('[data-slot="recipes-screen"]').evaluate((el) => el.scrollTo(0, el.scrollHeight));
  await page.locator('[data-slot="recipe-list-row"]', { hasText: "Recipe 1999" }).waitFor();
  expect(await rows.count()).toBeLessThanOrEqual(100);
  // Deselecting the current view is ignored.
  await page.getByRole("radio", { name: "List view" }).click();
  expect(await rows.count()).toBeGreaterThan(0);
}, timeout);

test("category chips on a narrow window: All, then the categories; a category without links narrows nothing", async () => {
  const { page } = await openRecipes(NARROW);
  const ids = await seed(page, 5);
  const [soups] = await write(page, [
    { op: "insert", table: "categories", row: { name: "Soups" } },
    { op: "insert", table: "categories", row: { name: "Cakes" } },
  ]);
  await write(page, [ids[1]!, ids[3]!].map((recipeId) => ({ op: "insert", table: "recipeCategories", row: { recipeId, categoryId: soups! } })));
  const chips = page.locator('[data-slot="category-chips"] button');
  await expect.poll(() => chips.allInnerTexts()).toEqual(["All", "Cakes", "Soups"]);
  expect(await chips.first().getAttribute("aria-pressed")).toBe("true");
  await chips.getByText("Soups").click();
  await expect.poll(() => count(page)).toBe("2 recipes");
  expect((await params(page)).category).toBe(soups);
  await chips.getByText("Soups").click();
  await expect.poll(() => count(page)).toBe("5 recipes");
  expect((await params(page)).category).toBeUndefined();
  await chips.getByText("Cakes").click();
  await expect.poll(async () => (await params(page)).category).toMatch(/.+/);
  expect(await count(page)).toBe("5 recipes");
  await chips.getByText("All").click();
  await expect.poll(async () => (await params(page)).category).toBeUndefined();
}, timeout);
