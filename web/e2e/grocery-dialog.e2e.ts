// The add-to-grocery-list dialog on the real private-file-system store, opened
// from the recipe sheet and, for its own cases, from a button of a test page,
// with recipes written by the test build's seeder. Rows are read back from a
// second tab.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpoint, launch, type Browser } from "./harness.ts";

const PAGE = "/test-pages/grocery-dialog.html";
const SIZES = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
] as const;
// The sheet test: two read-backs from second tabs and a second mounting of the sheet, on a busy machine.
const SLOW = 150_000;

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

test("from the recipe sheet: its cart button and its menu entry open the dialog over it, and the lines reach the list", async () => {
  const browser = await launch();
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => (window as unknown as Partial<GroceryPage>).__sorbelTest?.seedRecipes !== undefined);
  const [recipeId] = await page.evaluate(() => (window as unknown as GroceryPage).__sorbelTest.seedRecipes(1, { titlePrefix: "Soup", lines: 3 }));
  await page.goto(new URL(`/recipes?recipeId=${recipeId}`, page.url()).href);
  const sheet = page.locator("[data-slot=recipe-editor]");
  const overSheet = page.getByRole("dialog", { name: "Add to Grocery List" });

  await sheet.getByRole("button", { name: "Add to grocery list" }).click();
  await overSheet.getByText('Add 3 ingredients from "Soup 0" to a grocery list').waitFor();
  await overSheet.getByPlaceholder("New list name...").fill("Weekend");
  await page.keyboard.press("Enter");
  await overSheet.waitFor({ state: "detached" });
  const first = await rowsFromSecondTab(browser);
  expect(first.lists).toEqual(["Weekend"]);
  expect(first.items.map((row) => [row.list, row.recipeName])).toEqual(Array(3).fill(["Weekend", "Soup 0"]));

  await sheet.getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Add to Grocery List" }).click();
  const weekend = overSheet.getByRole("button", { name: "Weekend" });
  await weekend.waitFor();
  await page.waitForTimeout(250); // the dialog's open animation
  await checkpoint(page, "grocery-dialog-sheet-1280");
  await weekend.click();
  await overSheet.waitFor({ state: "detached" });
  const second = await rowsFromSecondTab(browser);
  expect(second.lists).toEqual(["Weekend"]);
  // Each line of the recipe is on the list twice now, and the sheet is still open.
  expect(second.items.map((row) => row.item)).toEqual(first.items.flatMap((row) => [row.item, row.item]));
  expect(second.items.every((row) => row.recipeName === "Soup 0")).toBe(true);
  expect(await sheet.count()).toBe(1);

  // At a phone's width the shell swaps its layout and mounts the sheet again, so the dialog is opened again there.
  await page.setViewportSize(SIZES[1]);
  await page.locator("[data-slot=recipe-editor][data-layout=mobile]").getByRole("button", { name: "Add to grocery list" }).click();
  await weekend.waitFor();
  await page.waitForTimeout(250);
  await checkpoint(page, "grocery-dialog-sheet-390");
}, SLOW);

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
