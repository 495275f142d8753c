// The magazines screen on the real private-file-system store: stored and
// generated magazines, the smart-magazine dialog, and the reader turned by
// keys, clicks and touch (through the browser's protocol), with the dialogs
// it opens over itself.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpoint, sharedChromium } from "./harness.ts";
import { touchScreen } from "./touch.ts";
import type { SeedRecipesOptions, TestWrite } from "../test-pages/seed-recipes.ts";

const chromium = sharedChromium();
const LONG = 120_000;
const WIDE = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

type Hooks = {
  __sorbelTest: {
    seedRecipes(count: number, options?: SeedRecipesOptions): Promise<string[]>;
    writeRows(writes: readonly TestWrite[]): Promise<string[]>;
  };
};

type RecipeSpec = {
  readonly title: string;
  readonly rating?: number;
  readonly prepTime?: string;
  readonly cookTime?: string;
  readonly totalTime?: string;
  readonly method?: string;
  readonly tags?: readonly string[];
  readonly lines?: readonly string[];
  /** Pictures drawn in these colours. */
  readonly pictures?: readonly string[];
};

const write = (page: Page, writes: TestWrite[]) => page.evaluate((w) => (window as unknown as Hooks).__sorbelTest.writeRows(w), writes);
const seed = (page: Page, count: number, options: SeedRecipesOptions = {}) =>
  page.evaluate(([c, o]) => (window as unknown as Hooks).__sorbelTest.seedRecipes(c, o), [count, options] as const);

/** Small PNG data URLs of flat colours, drawn by the page. */
const pictures = (page: Page, colours: readonly string[]) =>
  page.evaluate(async (list) => {
    const urls: string[] = [];
    for (const colour of list) {
      const canvas = new OffscreenCanvas(48, 48);
      const context = canvas.getContext("2d")!;
      context.fillStyle = colour;
      context.fillRect(0, 0, 48, 48);
      const blob = await canvas.convertToBlob({ type: "image/png" });
      urls.push(await new Promise<string>((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result as string);
        reader.readAsDataURL(blob);
      }));
    }
    return urls;
  }, colours);

/** Writes the recipes, then their lines, tags and pictures; resolves with the recipes' ids. */
async function addRecipes(page: Page, specs: readonly RecipeSpec[]): Promise<string[]> {
  const ids = await write(
    page,
    specs.map(({ title, rating = 0, prepTime, cookTime, totalTime, method }) => ({
      op: "insert",
      table: "recipes",
      row: { title, rating, prepTime: prepTime ?? null, cookTime: cookTime ?? null, totalTime: totalTime ?? null, method: method ?? "" },
    })),
  );
  const children: TestWrite[] = [];
  for (const [i, spec] of specs.entries()) {
    const recipeId = ids[i]!;
    for (const item of spec.lines ?? []) children.push({ op: "insert", table: "ingredients", row: { recipeId, item } });
    for (const tag of spec.tags ?? []) children.push({ op: "insert", table: "recipeTags", row: { recipeId, tag } });
    const urls = await pictures(page, spec.pictures ?? []);
    urls.forEach((image, sortOrder) => children.push({ op: "insert", table: "images", row: { relation: "recipes", relationId: recipeId, image, sortOrder } }));
  }
  if (children.length > 0) await write(page, children);
  return ids;
}

const smartCollection = (name: string, criteria: Record<string, unknown> | null): TestWrite => ({
  op: "insert",
  table: "collections",
  row: { name, isSmart: 1, smartCriteria: criteria === null ? null : JSON.stringify(criteria) },
});

async function openMagazines(viewport = WIDE) {
  const browser = await chromium.launch({ viewport });
  const page = await browser.open("/magazines");
  await page.locator('[data-screen="Magazines"]').waitFor();
  await page.waitForFunction(() => typeof (window as unknown as Partial<Hooks>).__sorbelTest?.writeRows === "function");
  return { browser, page };
}

const reader = (page: Page) => page.locator('[data-slot="magazine-reader"]');
const card = (page: Page, name: string) => page.getByRole("button", { name: `Open ${name} magazine` });
const indicator = (page: Page) => page.locator('[data-slot="magazine-page-indicator"]');
const dots = (page: Page) => indicator(page).locator("span[data-current]");
const currentDot = async (page: Page) => (await dots(page).evaluateAll((all) => all.map((d) => d.getAttribute("data-current")))).indexOf("true");
/** The page the strip shows: the one not made inert. */
const shownPage = (page: Page) => reader(page).locator('[data-page]:not([inert])').getAttribute("data-page");
const settle = (page: Page) => page.waitForTimeout(450);

/**
 * Checkpoints `name-1280` and `name-390`. The screen keeps what is open across
 * the phone width, so both pictures show the same moment.
 */
async function bothSizes(page: Page, name: string) {
  await page.waitForTimeout(250);
  await checkpoint(page, `${name}-1280`);
  await page.setViewportSize(PHONE);
  await page.waitForTimeout(250);
  await checkpoint(page, `${name}-390`);
  await page.setViewportSize(WIDE);
  await page.waitForTimeout(250);
}

async function openReader(page: Page, name: string) {
  await card(page, name).click();
  await reader(page).waitFor();
  // The sheet slides in over 500 ms.
  await page.waitForTimeout(650);
}

test("an empty library shows the empty state; its button opens the dialog", async () => {
  const { page } = await openMagazines();
  await page.getByText("No magazines yet").waitFor();
  expect(await page.getByText("Your Magazines").count()).toBe(0);
  await page.getByRole("button", { name: "Create Your First Magazine" }).click();
  await page.getByRole("dialog", { name: "Create Smart Magazine" }).waitFor();
}, LONG);

test("the dialog: preview states, a method word in the preview but not in the saved magazine, values kept after cancel, reset after create", async () => {
  const { page } = await openMagazines();
  await addRecipes(page, [
    { title: "Golden Rice", method: "<p>Stir in the saffron threads.</p>", tags: ["Dinner"], rating: 8, pictures: ["#d08c3c"] },
    { title: "Saffron Buns", tags: ["Baking"], rating: 6, totalTime: "45 minutes", pictures: ["#e3b04b", "#b86a35"] },
    { title: "Green Salad", lines: ["1 head lettuce"], tags: ["Dinner"], totalTime: "10 min" },
  ]);
  // Three recipes: the generated list appears within a re-read.
  await page.getByText("Discover").waitFor();
  await page.getByRole("button", { name: "New" }).click();
  const dialog = page.getByRole("dialog", { name: "Create Smart Magazine" });
  await dialog.getByText("Set search criteria to see matching recipes").waitFor();
  const create = dialog.getByRole("button", { name: "Create Smart Magazine" });
  expect(await create.isDisabled()).toBe(true);

  await dialog.getByPlaceholder("Search in titles, ingredients, method...").fill("nothing-like-this");
  await dialog.getByText("No recipes match your criteria").waitFor();
  await dialog.getByText("Try adjusting your search").waitFor();

  await dialog.getByPlaceholder("Search in titles, ingredients, method...").fill("saffron");
  const preview = dialog.locator('[data-slot="smart-magazine-preview"]');
  await expect.poll(() => preview.locator("li").allInnerTexts()).toEqual([expect.stringContaining("Golden Rice"), expect.stringContaining("Saffron Buns")]);
  await preview.getByText("2 recipes").waitFor();
  // A name is still missing.
  expect(await create.isDisabled()).toBe(true);
  await dialog.getByPlaceholder("e.g., Quick Weeknight Dinners").fill("Saffron");

  // Tags: the picker stays open while choosing.
  await dialog.getByRole("button", { name: "Select tags..." }).click();
  await page.getByPlaceholder("Search tags...").waitFor();
  await page.getByRole("option", { name: "Dinner" }).click();
  await page.getByRole("option", { name: "Baking" }).click();
  expect(await page.getByRole("option", { name: "Dinner" }).innerText()).toContain("\u2713");
  await page.keyboard.press("Escape");
  await dialog.locator('[data-slot="badge"]', { hasText: "Baking" }).waitFor();

  // Cancel keeps every field for the next opening.
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "New" }).click();
  expect(await dialog.getByPlaceholder("e.g., Quick Weeknight Dinners").inputValue()).toBe("Saffron");
  expect(await dialog.getByPlaceholder("Search in titles, ingredients, method...").inputValue()).toBe("saffron");

  await create.click();
  await dialog.waitFor({ state: "detached" });
  // The saved query looks in titles, tags and lines only: the method's saffron is not found.
  await expect.poll(() => card(page, "Saffron").innerText()).toContain("1 recipes");
  await page.getByRole("button", { name: "New" }).click();
  expect(await dialog.getByPlaceholder("e.g., Quick Weeknight Dinners").inputValue()).toBe("");
  await dialog.getByRole("button", { name: "Select tags..." }).waitFor();
  await dialog.getByText("Minimum Rating: Any").waitFor();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await bothSizes(page, "magazines");

  const fill = async () => {
    await page.getByRole("button", { name: "New" }).click();
    await dialog.getByPlaceholder("e.g., Quick Weeknight Dinners").fill("Golden dinners");
    await dialog.getByPlaceholder("Search in titles, ingredients, method...").fill("saffron");
    await dialog.locator('[data-slot="smart-magazine-preview"] li').first().waitFor();
  };
  await fill();
  await bothSizes(page, "smart-magazine-dialog");
}, LONG);

test("15 recipes give 16 dots; keys stop at both ends; a page click opens the recipe", async () => {
  const { page } = await openMagazines();
  const ids = await seed(page, 15, { lines: 2, tags: 2 });
  await write(page, [smartCollection("Everything", null)]);
  await expect.poll(() => card(page, "Everything").innerText()).toContain("15 recipes");
  await openReader(page, "Everything");
  await reader(page).getByText("15 Recipes").waitFor();
  expect(await dots(page).count()).toBe(16);
  expect(await currentDot(page)).toBe(0);

  await page.keyboard.press("ArrowLeft");
  await settle(page);
  expect(await shownPage(page)).toBe("-1");
  await page.keyboard.press("ArrowRight");
  await settle(page);
  expect(await shownPage(page)).toBe("0");
  expect(await currentDot(page)).toBe(1);
  for (let i = 0; i < 14; i++) await page.keyboard.press(i % 2 === 0 ? "ArrowRight" : " ");
  await settle(page);
  expect(await shownPage(page)).toBe("14");
  await page.keyboard.press(" ");
  await page.keyboard.press("ArrowRight");
  await settle(page);
  expect(await shownPage(page)).toBe("14");
  expect(await currentDot(page)).toBe(15);

  await reader(page).locator('[data-page="14"] h2').click();
  await page.waitForURL(/\/recipes\?recipeId=/);
  // Titles sort as seeded, so the last page is the last recipe written.
  expect(new URL(page.url()).searchParams.get("recipeId")).toBe(ids[14]);
  await page.goBack();
  await page.locator('[data-screen="Magazines"]').waitFor();
}, LONG);

test("16 recipes show Cover and 3 / 16; Escape closes the reader", async () => {
  const { page } = await openMagazines();
  await seed(page, 16);
  await write(page, [smartCollection("Sixteen", null)]);
  await expect.poll(() => card(page, "Sixteen").innerText()).toContain("16 recipes");
  await openReader(page, "Sixteen");
  expect(await indicator(page).innerText()).toBe("Cover");
  for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
  await settle(page);
  expect(await indicator(page).innerText()).toBe("3 / 16");
  await page.keyboard.press("Escape");
  await reader(page).waitFor({ state: "detached" });
}, LONG);

test("the grocery and schedule buttons open their dialogs over the reader; Escape closes only the dialog", async () => {
  const { page } = await openMagazines();
  await addRecipes(page, [{ title: "Pea Soup", lines: ["2 cups peas", "1 onion"], totalTime: "30 min" }]);
  // Matched by a line, so the card counts the recipe once its lines are in.
  await write(page, [smartCollection("Soups", { query: "cups peas" })]);
  await expect.poll(() => card(page, "Soups").innerText()).toContain("1 recipes");
  await openReader(page, "Soups");
  await reader(page).getByRole("button", { name: "Start Reading" }).click();
  await settle(page);
  const url = page.url();

  await reader(page).getByRole("button", { name: "Add to grocery list" }).click();
  const grocery = page.getByRole("dialog", { name: "Add to Grocery List" });
  await grocery.getByText('Add 2 ingredients from "Pea Soup" to a grocery list').waitFor();
  expect(page.url()).toBe(url);
  const name = grocery.getByPlaceholder("New list name...");
  await name.click();
  await page.keyboard.type("Weekend list");
  expect(await name.inputValue()).toBe("Weekend list");
  await page.keyboard.press("Escape");
  await grocery.waitFor({ state: "detached" });
  await settle(page);
  expect(await reader(page).isVisible()).toBe(true);
  expect(await shownPage(page)).toBe("0");

  await reader(page).getByRole("button", { name: "Schedule meal" }).click();
  await page.getByRole("dialog", { name: "Schedule on Meal Plan" }).getByText("Add \u201cPea Soup\u201d to your meal plan").waitFor();
  expect(page.url()).toBe(url);
}, LONG);

test("delete closes the reader and asks; Cancel keeps the magazine, Delete hides it", async () => {
  const { page } = await openMagazines();
  await seed(page, 2);
  await write(page, [smartCollection("Keep or not", null)]);
  await card(page, "Keep or not").waitFor();
  const ask = page.getByRole("alertdialog", { name: "Delete Magazine" });
  for (const answer of ["Cancel", "Delete"]) {
    await openReader(page, "Keep or not");
    await reader(page).getByRole("button", { name: "Delete Magazine" }).click();
    await reader(page).waitFor({ state: "detached" });
    await ask
      .getByText("Are you sure you want to delete this magazine? This action cannot be undone. The recipes themselves will not be deleted.")
      .waitFor();
    await ask.getByRole("button", { name: answer }).click();
    await ask.waitFor({ state: "detached" });
  }
  await card(page, "Keep or not").waitFor({ state: "detached" });
  // The recipes stay: the generated list still has too few of them, and nothing else shows.
  await page.getByText("No magazines yet").waitFor();
}, LONG);

test("a recipe page: sanitised method, five of six tags, no rating at 0, the preparation time alone; the cover", async () => {
  const { page } = await openMagazines();
  const requests: string[] = [];
  page.on("request", (r) => requests.push(r.url()));
  await addRecipes(page, [
    {
      title: "Harvest Tart",
      method: '<p>Bake <strong>slowly</strong>.</p><img src=x onerror="window.__magazineFlag = 1"><script>window.__magazineFlag = 2</script>',
      tags: ["one", "two", "three", "four", "five", "six"],
      prepTime: "20 min",
      lines: ["2 apples", "1 sheet pastry"],
      pictures: ["#c4704f", "#8b7355", "#e0b080", "#6b8e4e", "#b88b4a", "#3d3129"],
    },
    { title: "Harvest Loaf", rating: 7, totalTime: "1 hour", cookTime: "50 min", pictures: ["#aa6644"] },
  ]);
  await write(page, [smartCollection("Harvest", { query: "harvest" })]);
  await expect.poll(() => card(page, "Harvest").innerText()).toContain("2 recipes");
  // The pictures come in a write after the recipes; the reader keeps the summaries it opened with.
  await card(page, "Harvest").getByRole("img", { name: "Cover for Harvest" }).waitFor();
  await openReader(page, "Harvest");
  await reader(page).getByText("2 Recipes").waitFor();
  await reader(page).getByRole("img", { name: "Harvest", exact: true }).waitFor();
  await bothSizes(page, "magazine-cover");

  await page.keyboard.press("ArrowRight");
  await settle(page);
  const tart = reader(page).locator('[data-page="1"]');
  const loaf = reader(page).locator('[data-page="0"]');
  // Pages are in summary (title) order: Harvest Loaf, then Harvest Tart.
  await loaf.getByText("Harvest Loaf").waitFor();
  expect(await loaf.locator('[data-slot="magazine-rating"]').innerText()).toBe("7/10");
  expect(await loaf.locator('[data-slot="magazine-time"]').innerText()).toBe("1 hour");
  await page.keyboard.press("ArrowRight");
  await settle(page);
  // Tags written in one batch share their creation time, so which five come first is the store's choice.
  const tags = await tart.locator('[data-slot="badge"]').allInnerTexts();
  expect(tags).toHaveLength(5);
  expect(new Set(tags).size).toBe(5);
  for (const tag of tags) expect(["one", "two", "three", "four", "five", "six"]).toContain(tag);
  expect(await tart.locator('[data-slot="magazine-rating"]').count()).toBe(0);
  expect(await tart.locator('[data-slot="magazine-time"]').innerText()).toBe("20 min");
  // Lines written in one batch share their creation time too, so their order is the store's choice.
  expect((await tart.locator("li").allInnerTexts()).sort()).toEqual(["•\n1 sheet pastry", "•\n2 apples"]);
  expect(await tart.locator('[data-slot="magazine-method"]').innerHTML()).toBe("<p>Bake <strong>slowly</strong>.</p>");
  expect(await tart.locator('[data-slot="image-collage"]').getAttribute("data-layout")).toBe("stacked");
  await tart.getByText("+2").waitFor();
  expect(await page.evaluate(() => (window as unknown as { __magazineFlag?: number }).__magazineFlag)).toBeUndefined();
  expect(requests.filter((u) => new URL(u).pathname.endsWith("/x"))).toEqual([]);
  await bothSizes(page, "magazine-page");
}, LONG);

test("a manual magazine reads its live items; a deleted recipe leaves it; no recipes: Start Reading does nothing", async () => {
  const { page } = await openMagazines();
  const [soup, stew] = await addRecipes(page, [{ title: "Corn Soup", pictures: ["#d8b040"] }, { title: "Beef Stew" }]);
  const [collectionId] = await write(page, [{ op: "insert", table: "collections", row: { name: "Picked", isSmart: 0 } }]);
  await write(page, [
    { op: "insert", table: "collectionItems", row: { collectionId, recipeId: soup } },
    { op: "insert", table: "collectionItems", row: { collectionId, recipeId: stew } },
  ]);
  await write(page, [smartCollection("Nothing", { query: "no such recipe" })]);
  await expect.poll(() => card(page, "Picked").innerText()).toContain("2 recipes");
  await card(page, "Picked").getByRole("img", { name: "Cover for Picked" }).waitFor();
  await write(page, [{ op: "update", table: "recipes", row: { id: stew, isDeleted: 1 } }]);
  await expect.poll(() => card(page, "Picked").innerText()).toContain("1 recipes");
  await openReader(page, "Picked");
  await reader(page).getByText("1 Recipe", { exact: true }).waitFor();
  expect(await dots(page).count()).toBe(2);
  await page.keyboard.press("Escape");
  await reader(page).waitFor({ state: "detached" });

  await expect.poll(() => card(page, "Nothing").innerText()).toContain("0 recipes");
  await openReader(page, "Nothing");
  await reader(page).getByText("0 Recipes").waitFor();
  await reader(page).getByRole("button", { name: "Start Reading" }).click();
  await page.keyboard.press("ArrowRight");
  await settle(page);
  expect(await shownPage(page)).toBe("-1");
  expect(await dots(page).count()).toBe(1);
}, LONG);

test("touch on a phone: 30 % left turns, 20 % springs back, the cover rubber-bands, 30 % right from inside goes back, an edge swipe closes", async () => {
  const { page } = await openMagazines(PHONE);
  await seed(page, 4, { lines: 1 });
  await write(page, [smartCollection("Four", null)]);
  await expect.poll(() => card(page, "Four").innerText()).toContain("4 recipes");
  await openReader(page, "Four");
  const touch = await touchScreen(page);
  const width = PHONE.width;
  const y = 400;
  const strip = reader(page).locator('[data-slot="magazine-strip"]');

  // On the cover a pull to the right moves the strip at a fifth of the finger, then springs back.
  await touch.swipe({ x: 100, y }, { x: 300, y }, { release: "hold" });
  const pulled = await strip.evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).m41);
  expect(pulled).toBeCloseTo(200 * 0.2, 0);
  await touch.up();
  await settle(page);
  expect(await shownPage(page)).toBe("-1");

  await touch.swipe({ x: 300, y }, { x: 300 - width * 0.2, y });
  await settle(page);
  expect(await shownPage(page)).toBe("-1");
  await touch.swipe({ x: 300, y }, { x: 300 - width * 0.3, y });
  await settle(page);
  expect(await shownPage(page)).toBe("0");
  await touch.swipe({ x: 300, y }, { x: 300 - width * 0.3, y });
  await settle(page);
  expect(await shownPage(page)).toBe("1");

  // 40 px from the edge is no edge swipe: 30 % to the right goes back a page.
  await touch.swipe({ x: 40, y }, { x: 40 + width * 0.3, y });
  await settle(page);
  expect(await shownPage(page)).toBe("0");

  // From 10 px, 100 px to the right closes the reader.
  await touch.swipe({ x: 10, y }, { x: 110, y });
  await reader(page).waitFor({ state: "detached" });
  await card(page, "Four").waitFor();

  // 50 px from the edge, slowly: too short and too slow, so the reader springs back and stays.
  await openReader(page, "Four");
  await touch.swipe({ x: 8, y }, { x: 58, y }, { durationMs: 800 });
  await settle(page);
  expect(await reader(page).evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).m41)).toBe(0);
  expect(await reader(page).isVisible()).toBe(true);
}, LONG);
