// Swipe rows on a phone-sized test page, and the recipe sheet's edge swipe on the
// real store, with touches sent as a phone's screen sends them.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { baseUrl, checkpoint, sharedChromium } from "./harness.ts";
import { swipe, touchScreen } from "./touch.ts";

const chromium = sharedChromium();
const PHONE = { width: 390, height: 844 };

const offsetOf = (page: Page, row: number) =>
  page.locator(`[data-row="${row}"]`).evaluate((el) => new DOMMatrix(getComputedStyle(el.parentElement as HTMLElement).transform).m41);
const stateOf = (page: Page, row: number) =>
  page.locator(`[data-row="${row}"]`).evaluate((el) => el.closest("[data-slot=swipe-actions-row]")?.getAttribute("data-state"));
const actions = (page: Page) => page.evaluate(() => (window as unknown as { swipeActions: string[] }).swipeActions.slice());

async function rowMiddle(page: Page, row: number) {
  const box = await page.locator(`[data-row="${row}"]`).boundingBox();
  if (box === null) throw new Error("row has no box");
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, right: box.x + box.width - 30 };
}

async function openPage(rows = 40) {
  const browser = await chromium.launch({ viewport: PHONE, hasTouch: true });
  const page = await browser.open(`/test-pages/swipe-rows.html?rows=${rows}`);
  await page.locator('[data-row="0"]').waitFor();
  return page;
}

test("a row dragged left opens to its actions' width, runs an action once and closes", async () => {
  const page = await openPage(12);
  const at = await rowMiddle(page, 1);
  await swipe(page, { x: at.right, y: at.y }, { x: at.right - 120, y: at.y }, { durationMs: 400, steps: 12 });
  await expect.poll(() => offsetOf(page, 1)).toBe(-144);
  expect(await stateOf(page, 1)).toBe("open");
  await page.waitForTimeout(250);
  await checkpoint(page, "swipe-row-open-390");

  const button = await page.locator('[data-row="1"]').locator("xpath=../..").getByRole("button", { name: "Delete" }).boundingBox();
  if (button === null) throw new Error("no Delete button");
  await (await touchScreen(page)).tap({ x: button.x + button.width / 2, y: button.y + button.height / 2 });
  await expect.poll(() => actions(page)).toEqual(["delete:1"]);
  await expect.poll(() => offsetOf(page, 1)).toBe(0);
  expect(await stateOf(page, 1)).toBe("closed");
});

test("a touch elsewhere closes an open row; a mostly vertical drag scrolls and moves no row", async () => {
  const page = await openPage();
  const at = await rowMiddle(page, 2);
  await swipe(page, { x: at.right, y: at.y }, { x: at.right - 150, y: at.y });
  await expect.poll(() => stateOf(page, 2)).toBe("open");
  const other = await rowMiddle(page, 6);
  await (await touchScreen(page)).tap({ x: other.x, y: other.y });
  await expect.poll(() => offsetOf(page, 2)).toBe(0);
  expect(await actions(page)).toEqual([]);

  const before = await page.evaluate(() => scrollY);
  const row = await rowMiddle(page, 8);
  await swipe(page, { x: row.x, y: row.y }, { x: row.x - 3, y: row.y - 12 }, { durationMs: 150, steps: 4 });
  await swipe(page, { x: row.x, y: row.y }, { x: row.x - 40, y: row.y - 300 }, { durationMs: 300, steps: 10 });
  await expect.poll(() => page.evaluate(() => scrollY)).toBeGreaterThan(before);
  for (const r of [6, 7, 8, 9]) expect(await offsetOf(page, r)).toBe(0);
});

test("a cancelled drag returns the row to rest and runs nothing", async () => {
  const page = await openPage();
  const at = await rowMiddle(page, 3);
  await swipe(page, { x: at.right, y: at.y }, { x: at.right - 130, y: at.y }, { release: "cancel" });
  await expect.poll(() => offsetOf(page, 3)).toBe(0);
  expect(await stateOf(page, 3)).toBe("closed");
  expect(await actions(page)).toEqual([]);
});

type Seeding = { __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> } };

async function openSheet(viewport: { width: number; height: number }) {
  const browser = await chromium.launch({ viewport, hasTouch: true });
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => typeof (window as unknown as Partial<Seeding>).__sorbelTest?.seedRecipes === "function");
  const [id] = await page.evaluate(() => (window as unknown as Seeding).__sorbelTest.seedRecipes(1, { titlePrefix: "Soup", lines: 2 }));
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']").waitFor();
  const sheet = page.locator("[data-slot=sheet-content]");
  // Its place is read once the opening slide has ended: the editor can be up before that.
  await sheet.evaluate((el) => Promise.all(el.getAnimations().map((animation) => animation.finished)));
  const box = await sheet.boundingBox();
  if (box === null) throw new Error("no sheet");
  return { page, sheet, left: box.x, y: box.y + box.height / 2 };
}

const recipeIdOf = (page: Page) => page.evaluate(() => new URLSearchParams(location.search).get("recipeId"));

test.each([
  ["a phone", PHONE],
  ["a wide window", { width: 1280, height: 800 }],
])("on %s the sheet follows a drag from its left edge and closes past 80 px; a drag from 20 px does nothing", async (_name, viewport) => {
  const { page, sheet, left, y } = await openSheet(viewport);

  await swipe(page, { x: left + 20, y }, { x: left + 140, y }, { durationMs: 400 });
  await page.waitForTimeout(600);
  expect(await recipeIdOf(page)).not.toBeNull();
  expect(await sheet.evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).m41)).toBe(0);

  const touch = await touchScreen(page);
  await touch.down({ x: left + 8, y });
  for (const dx of [15, 30, 45]) await touch.move({ x: left + 8 + dx, y });
  expect(await sheet.evaluate((el) => el.style.transform)).toBe("translateX(45px)");
  await touch.move({ x: left + 98, y });
  await touch.up();
  await expect.poll(() => recipeIdOf(page)).toBeNull();
  await expect.poll(() => sheet.count()).toBe(0);
});

test("a slow short edge drag springs back; a cancelled one returns and keeps the sheet", async () => {
  const { page, sheet, left, y } = await openSheet(PHONE);
  await swipe(page, { x: left + 8, y }, { x: left + 58, y }, { durationMs: 800 });
  await swipe(page, { x: left + 8, y }, { x: left + 200, y }, { release: "cancel" });
  await page.waitForTimeout(800);
  expect(await sheet.evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).m41)).toBe(0);
  expect(await recipeIdOf(page)).not.toBeNull();
});
