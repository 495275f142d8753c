// The add-to-grocery-list dialog on the real private-file-system store, opened
// from a button of a test page as the recipe sheet opens it, with recipes
// written by the test build's seeder. Rows are read back from a second tab.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpoint, launch, type Browser } from "./harness.ts";

const PAGE = "/test-pages/grocery-dialog.html";
const SIZES = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
] as const;

type GroceryPage = {
  __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
  groceryRows(): Promise<{ lists: string[]; items: { list: string; item: string; recipeName: string | null }[] }>;
};

/** Seeds one recipe with `lines` lines and opens its dialog page. */
async function recipePage(browser: Browser, lines: number): Promise<{ page: Page; recipeId: string }> {
  const page = await browser.open(PAGE);
  await page.waitForFunction(() => document.title === "ready");
  const [recipeId] = await page.evaluate((n) => (window as unknown as GroceryPage).__sorbelTest.seedRecipes(1, { lines: n }), lines);
  await page.goto(new URL(`${PAGE}?recipe=${recipeId}`, page.url()).href);
  await page.getByRole("button", { name: "Add to grocery list" }).waitFor();
  return { page, recipeId: recipeId! };
}

const dialog = (page: Page) => page.getByRole("dialog");

async function openDialog(page: Page) {
  await page.getByRole("button", { name: "Add to grocery list" }).click();
  await dialog(page).getByPlaceholder("New list name...").waitFor();
}

/** Reads the store from a second tab of the same origin, which reaches it through the first tab's worker. */
async function rowsFromSecondTab(browser: Browser) {
  const other = await browser.context.newPage();
  await other.goto(new URL(PAGE, browser.context.pages()[0]!.url()).href);
  await other.waitForFunction(() => document.title === "ready");
  const rows = await other.evaluate(() => (window as unknown as GroceryPage).groceryRows());
  await other.close();
  return rows;
}

async function checkpoints(page: Page, name: string) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    // The dialog's open animation and the new layout settle.
    await page.waitForTimeout(250);
    await checkpoint(page, `${name}-${size.width}`);
  }
  await page.setViewportSize(SIZES[0]);
}

test("with no list, only the separator and the new-list row; a new list gets every line and the dialog closes", async () => {
  const browser = await launch();
  const { page } = await recipePage(browser, 3);
  await openDialog(page);

  expect(await dialog(page).getByRole("heading").innerText()).toBe("Add to Grocery List");
  expect(await dialog(page).getByText(/^Add \d+ ingredients/).innerText()).toBe('Add 3 ingredients from "Recipe 0" to a grocery list');
  expect(await dialog(page).getByText("Select a list").count()).toBe(0);
  expect(await dialog(page).locator("[data-slot=separator]").count()).toBe(1);
  expect(await dialog(page).getByText("Or create a new list").isVisible()).toBe(true);
  await checkpoints(page, "grocery-dialog-empty");

  await dialog(page).getByPlaceholder("New list name...").fill("  Weekend ");
  await page.keyboard.press("Enter");
  await dialog(page).waitFor({ state: "detached" });

  const rows = await rowsFromSecondTab(browser);
  expect(rows.lists).toEqual(["Weekend"]);
  expect(rows.items.map((row) => [row.list, row.recipeName])).toEqual(Array(3).fill(["Weekend", "Recipe 0"]));
});

test("one line is still spoken of in the plural", async () => {
  const browser = await launch();
  const { page } = await recipePage(browser, 1);
  await openDialog(page);
  expect(await dialog(page).getByText(/^Add \d+ ingredients/).innerText()).toBe('Add 1 ingredients from "Recipe 0" to a grocery list');
});

test("a blank name leaves the plus disabled and Enter does nothing", async () => {
  const browser = await launch();
  const { page } = await recipePage(browser, 2);
  await openDialog(page);
  const plus = dialog(page).getByRole("button", { name: "Create list" });
  expect(await plus.isDisabled()).toBe(true);
  await dialog(page).getByPlaceholder("New list name...").fill("   ");
  expect(await plus.isDisabled()).toBe(true);
  await page.keyboard.press("Enter");
  await page.waitForTimeout(200);
  expect(await dialog(page).isVisible()).toBe(true);
  expect((await rowsFromSecondTab(browser)).lists).toEqual([]);
});

test("lists show newest first; choosing one twice adds the lines twice; the plus creates from the field", async () => {
  const browser = await launch();
  const { page } = await recipePage(browser, 3);
  for (const name of ["Weekend", "Party", "Camping trip"]) {
    await openDialog(page);
    await dialog(page).getByPlaceholder("New list name...").fill(name);
    await dialog(page).getByRole("button", { name: "Create list" }).click();
    await dialog(page).waitFor({ state: "detached" });
  }
  await openDialog(page);
  const choices = dialog(page).locator("[data-slot=grocery-list-choices] button");
  await expect.poll(() => choices.allInnerTexts()).toEqual(["Camping trip", "Party", "Weekend"]);
  expect(await dialog(page).getByText("Select a list").isVisible()).toBe(true);
  await checkpoints(page, "grocery-dialog-lists");

  for (let round = 0; round < 2; round++) {
    if (round > 0) await openDialog(page);
    await dialog(page).getByRole("button", { name: "Weekend" }).click();
    await dialog(page).waitFor({ state: "detached" });
  }
  const rows = await rowsFromSecondTab(browser);
  const count = (list: string) => rows.items.filter((row) => row.list === list).length;
  expect([count("Weekend"), count("Party"), count("Camping trip")]).toEqual([9, 3, 3]);
});

test("a name of 1001 characters keeps the dialog and its text; its raised text is the only error", async () => {
  const browser = await launch();
  const { page } = await recipePage(browser, 2);
  await openDialog(page);
  const field = dialog(page).getByPlaceholder("New list name...");
  const long = "x".repeat(1001);
  await field.fill(long);
  await page.keyboard.press("Enter");
  await expect.poll(() => browser.errors.length).toBeGreaterThan(0);
  await page.waitForTimeout(200);
  expect(browser.errors).toEqual([expect.stringMatching(/^page: Invalid grocery list name$/)]);
  browser.errors.length = 0;
  expect(await dialog(page).isVisible()).toBe(true);
  expect(await field.inputValue()).toBe(long);
  expect((await rowsFromSecondTab(browser)).lists).toEqual([]);
});
