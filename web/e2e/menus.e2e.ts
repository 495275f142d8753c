// The menus screen at /menus in the application, on the real private-file-system store: menu cards,
// the new-menu dialog, a menu's dishes by course through the picker, the grocery dialog and deleting.
import { expect, test } from "vitest";
import type { Locator, Page } from "playwright-core";
import { checkpoint, checkpointBothSizes, sharedChromium } from "./harness.ts";
import { swipe, touchScreen } from "./touch.ts";

const chromium = sharedChromium();
const WIDE = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

type Write = { op: "insert" | "update"; table: string; row: Record<string, unknown> };
type TestWindow = Window & { __sorbelTest: { writeRows(writes: Write[]): Promise<string[]> } };

async function openMenus(viewport: typeof WIDE, hasTouch = false) {
  const browser = await chromium.launch({ viewport, hasTouch });
  const page = await browser.open("/menus");
  await page.waitForFunction(() => (window as unknown as Partial<TestWindow>).__sorbelTest?.writeRows !== undefined);
  return page;
}

const writeRows = (page: Page, writes: Write[]) => page.evaluate((w) => (window as unknown as TestWindow).__sorbelTest.writeRows(w), writes);
const insert = (table: string, row: Record<string, unknown>): Write => ({ op: "insert", table, row });

/** Recipes by title with their lines; resolves with their ids in order. */
async function seedBook(page: Page, book: Record<string, string[]>): Promise<string[]> {
  const ids = await writeRows(page, Object.keys(book).map((title) => insert("recipes", { title, method: "", rating: 0 })));
  const lines = Object.values(book).flatMap((items, i) => items.map((item) => insert("ingredients", { recipeId: ids[i], item })));
  if (lines.length > 0) await writeRows(page, lines);
  return ids;
}

const card = (page: Page, name: string) => page.locator("[data-slot=menu-card]").filter({ hasText: name });
const sections = (within: Locator) =>
  within.locator("section").evaluateAll((all) =>
    all.map((s) => `${s.querySelector("h3")?.textContent}: ${[...s.querySelectorAll("[data-slot=menu-entry]")].map((e) => e.textContent).join(", ")}`),
  );

test("wide: a new menu, then dishes by course through the picker", async () => {
  const page = await openMenus(WIDE);
  await seedBook(page, { Stew: ["2 cups flour", "1 onion"], Tart: ["3 apples"] });
  await page.getByText("No menus yet").waitFor();
  expect(await page.getByText("Create a menu for your next dinner party").isVisible()).toBe(true);
  expect(await page.getByText("Select a menu to view").isVisible()).toBe(true);
  await checkpointBothSizes(page, "menus-empty");

  await page.getByRole("button", { name: "New Menu" }).click();
  const dialog = page.getByRole("dialog", { name: "Create New Menu" });
  const create = dialog.getByRole("button", { name: "Create Menu" });
  expect(await create.isDisabled()).toBe(true);
  await dialog.getByLabel("Menu Name").fill("   ");
  expect(await create.isDisabled()).toBe(true);
  await dialog.getByLabel("Menu Name").fill("  Harvest Feast ");
  await dialog.getByLabel("Occasion (optional)").fill("  Dinner Party  ");
  await dialog.getByLabel("Occasion (optional)").press("Enter");
  await dialog.getByLabel("Menu Name").press("Enter");
  await page.waitForTimeout(300);
  expect(await dialog.isVisible()).toBe(true);
  expect(await page.locator("[data-slot=menu-card]").count()).toBe(0);
  await create.click();
  await dialog.waitFor({ state: "detached" });

  const feast = card(page, "Harvest Feast");
  await feast.waitFor();
  expect(await feast.locator("[data-slot=badge]").textContent()).toBe("Dinner Party");
  expect(await feast.getByText("0 recipes").isVisible()).toBe(true);
  // Creating selects nothing.
  expect(await page.getByText("Select a menu to view").isVisible()).toBe(true);

  await feast.click();
  const details = page.locator("[data-slot=menu-details]");
  await details.getByText("No recipes in this menu yet").waitFor();
  expect(await details.getByText("Add some recipes to get started").isVisible()).toBe(true);
  expect(await details.getByText("0 recipes").isVisible()).toBe(true);
  expect(await details.getByRole("button", { name: "To Grocery" }).isDisabled()).toBe(true);

  const pick = async (title: string, course: string | null) => {
    await details.getByRole("button", { name: "Add Recipe" }).first().click();
    const picker = page.getByRole("dialog", { name: "Add Recipe to Menu" });
    const type = picker.getByRole("combobox", { name: "Meal type" });
    expect(await type.textContent()).toBe("Appetizer");
    if (course !== null) {
      await type.click();
      await page.getByRole("option", { name: course, exact: true }).click();
    }
    await picker.getByRole("button", { name: new RegExp(title) }).click();
    await picker.waitFor({ state: "detached" });
  };

  // The picker offers no day and the eight courses, Appetizer first.
  await details.getByRole("button", { name: "Add Recipe" }).first().click();
  const picker = page.getByRole("dialog", { name: "Add Recipe to Menu" });
  await picker.getByText("2 recipes").waitFor();
  expect(await picker.innerText()).not.toMatch(/(Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day/);
  await picker.getByRole("combobox", { name: "Meal type" }).click();
  await page.getByRole("option", { name: "Other" }).waitFor();
  expect(await page.getByRole("option").allInnerTexts()).toEqual(["Appetizer", "Soup", "Salad", "Main", "Side", "Dessert", "Drink", "Other"]);
  await page.keyboard.press("Escape");
  await page.getByRole("listbox").waitFor({ state: "detached" });
  await page.keyboard.press("Escape");
  await picker.waitFor({ state: "detached" });

  await pick("Tart", "Dessert");
  await pick("Stew", "Main");
  await pick("Stew", "Main");
  await details.getByText("3 recipes").waitFor();
  expect(await sections(details)).toEqual(["Main: Stew, Stew", "Dessert: Tart"]);
  await feast.getByText("3 recipes").waitFor();
  // The shell mounts the screen afresh at another width, so the phone test keeps the narrow pictures.
  await checkpoint(page, "menus-details-1280");
});

test("wide: the same recipe twice, sent to a new list, combines there; deleting the shown menu empties the right side", async () => {
  const page = await openMenus(WIDE);
  const [stew, tart] = await seedBook(page, { Stew: ["2 cups flour", "1 onion"], Tart: ["3 apples"] });
  const [menu] = await writeRows(page, [insert("menus", { name: "Harvest Feast", occasion: "Dinner Party" })]);
  await writeRows(page, [
    insert("menuItems", { menuId: menu, recipeId: stew, course: "Main", sortOrder: "1" }),
    insert("menuItems", { menuId: menu, recipeId: tart, course: "Dessert", sortOrder: "2" }),
    insert("menuItems", { menuId: menu, recipeId: stew, course: "Main", sortOrder: "3" }),
  ]);
  await card(page, "Harvest Feast").getByText("3 recipes").click();
  const details = page.locator("[data-slot=menu-details]");
  await details.getByText("3 recipes").waitFor();

  await details.getByRole("button", { name: "To Grocery" }).click();
  const grocery = page.getByRole("dialog", { name: "Add to Grocery List" });
  await grocery.getByText("Add 5 ingredients from 3 recipes to a grocery list").waitFor();
  expect(await grocery.getByText("Select a list").count()).toBe(0);
  expect(await grocery.getByRole("button", { name: "Create list" }).isDisabled()).toBe(true);
  await grocery.getByPlaceholder("New list name...").fill("Party shop");
  await page.waitForTimeout(250);
  await checkpoint(page, "menu-to-grocery-1280");
  await grocery.getByPlaceholder("New list name...").press("Enter");
  await grocery.waitFor({ state: "detached" });

  await page.getByRole("link", { name: "Groceries" }).click();
  const flour = page.locator("[data-slot=grocery-line]").filter({ has: page.getByRole("button", { name: "Flour", exact: true }) });
  await expect.poll(() => flour.locator("[data-slot=grocery-line-quantity]").innerText()).toBe("(4 cups)");
  // Five rows, three lines as shown: the header counts the lines.
  await expect.poll(() => page.getByText("0 of 3 items checked").count()).toBe(1);
  // Both rows come from one recipe: the line names no "From n recipes".
  expect(await page.getByText(/^From \d+ recipes$/).count()).toBe(0);

  await page.getByRole("link", { name: "Menus" }).click();
  await card(page, "Harvest Feast").click();
  await details.getByRole("button", { name: "Delete menu" }).click();
  await page.getByText("Select a menu to view").waitFor();
  await page.getByText("No menus yet").waitFor();
});

test("phone: foreign courses count without a section; a swipe deletes an entry; deleting the menu closes the sheet", async () => {
  const page = await openMenus(PHONE, true);
  const [soup, bread] = await seedBook(page, { Soup: ["1 leek"], Bread: ["flour"] });
  // Two writes a moment apart, so "Late" is the newer by its creation time.
  const [picnic] = await writeRows(page, [insert("menus", { name: "Picnic", occasion: null })]);
  await page.waitForTimeout(20);
  const [late] = await writeRows(page, [insert("menus", { name: "Late" })]);
  await writeRows(page, [
    insert("menuItems", { menuId: picnic, recipeId: soup, course: "Soup", sortOrder: "1" }),
    insert("menuItems", { menuId: picnic, recipeId: bread, course: "Side", sortOrder: "2" }),
    insert("menuItems", { menuId: picnic, recipeId: soup, course: "Side", sortOrder: "3" }),
    insert("menuItems", { menuId: picnic, recipeId: bread, course: "Brunch", sortOrder: "4" }),
    insert("menuItems", { menuId: late, recipeId: bread, course: "Brunch", sortOrder: "5" }),
  ]);
  await card(page, "Late").getByText("1 recipe", { exact: true }).waitFor();
  expect(await page.locator("[data-slot=menu-card] p.font-serif").allInnerTexts()).toEqual(["Late", "Picnic"]);
  const tap = async (target: Locator) => {
    const box = (await target.boundingBox())!;
    await (await touchScreen(page)).tap({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
  };

  await tap(card(page, "Late"));
  const sheet = page.getByRole("dialog", { name: "Menu Details" });
  await sheet.getByText("1 recipe", { exact: true }).waitFor();
  expect(await sheet.locator("section").count()).toBe(0);
  expect(await sheet.getByText("No recipes in this menu yet").count()).toBe(0);
  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached" });
  expect(await card(page, "Late").getAttribute("aria-pressed")).toBe("false");

  await tap(card(page, "Picnic"));
  await sheet.getByText("4 recipes").waitFor();
  await page.waitForTimeout(600); // the sheet's slide-in
  const box = (await sheet.boundingBox())!;
  expect(Math.round(box.y + box.height)).toBe(844);
  expect(Math.round(box.height)).toBe(Math.round(844 * 0.85));
  expect(await sections(sheet)).toEqual(["Soup: Soup", "Side: Bread, Soup"]);
  await checkpoint(page, "menus-details-390");

  await tap(sheet.getByRole("button", { name: "To Grocery" }));
  const grocery = page.getByRole("dialog", { name: "Add to Grocery List" });
  await grocery.getByText("Add 4 ingredients from 4 recipes to a grocery list").waitFor();
  await page.waitForTimeout(250);
  await checkpoint(page, "menu-to-grocery-390");
  await page.keyboard.press("Escape");
  await grocery.waitFor({ state: "detached" });

  const breadRow = sheet.locator("[data-slot=swipe-actions-row]").filter({ hasText: "Bread" });
  const row = (await breadRow.boundingBox())!;
  const y = row.y + row.height / 2;
  await swipe(page, { x: row.x + row.width - 30, y }, { x: row.x + row.width - 160, y }, { durationMs: 300, steps: 10 });
  await expect.poll(() => breadRow.getAttribute("data-state")).toBe("open");
  await tap(breadRow.getByRole("button", { name: "Delete", exact: true }));
  await sheet.getByText("3 recipes").waitFor();
  expect(await sections(sheet)).toEqual(["Soup: Soup", "Side: Soup"]);

  await tap(sheet.getByRole("button", { name: "Delete menu" }));
  await sheet.waitFor({ state: "detached" });
  await expect.poll(() => page.locator("[data-slot=menu-card] p.font-serif").allInnerTexts()).toEqual(["Late"]);
});
