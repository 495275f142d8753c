// The schedule dialog on the real private-file-system store, in Athens (UTC+2)
// late in the evening, where a key taken from the UTC text would name yesterday:
// opened from the recipe sheet, and for its own cases from a test page's button.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { baseUrl, checkpoint, launch } from "./harness.ts";

type Rows = { plans: Record<string, unknown>[]; meals: Record<string, unknown>[] };
type SchedulePage = {
  __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
  mealPlanRows(): Promise<Rows>;
};
type AppPage = Omit<SchedulePage, "mealPlanRows"> & { mealPlanTest: { rows(): Promise<Rows> } };

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
// Two schedules and a second mounting of the sheet, on a busy machine.
const SLOW = 150_000;

const rows = (page: Page) => page.evaluate(() => (window as unknown as SchedulePage).mealPlanRows());

/** Chromium in Athens at 23:30 on Monday 16 March 2026; the clock runs on from there. */
async function lateInAthens(viewport: { width: number; height: number }) {
  const browser = await launch({ viewport, timezoneId: "Europe/Athens" });
  await browser.context.clock.install({ time: new Date("2026-03-16T21:30:00Z") });
  return browser;
}

async function openPage(viewport: { width: number; height: number }) {
  const browser = await lateInAthens(viewport);
  const page = await browser.open("/test-pages/schedule-meal.html");
  await page.waitForFunction(() => document.title === "ready");
  await page.evaluate(() => (window as unknown as SchedulePage).__sorbelTest.seedRecipes(1, { titlePrefix: "Soup" }));
  await page.getByRole("button", { name: "Schedule on meal plan" }).click();
  const dialog = page.getByRole("dialog", { name: "Schedule on Meal Plan" });
  await dialog.getByText("Add “Soup 0” to your meal plan").waitFor();
  return { page, dialog };
}

test("at 23:30 the untouched calendar files today's meal under a new, named month plan; a day in April makes April's", async () => {
  const { page, dialog } = await openPage(WIDE);
  expect(await dialog.getByRole("combobox").textContent()).toBe("Dinner");
  expect(await dialog.locator('[data-day="3/16/2026"]').getAttribute("data-selected-single")).toBe("true");
  // The week starts on Sunday.
  expect(await dialog.locator(".rdp-weekday").first().textContent()).toBe("Su");
  await checkpoint(page, "schedule-dialog-1280x800");

  await dialog.getByRole("button", { name: "Schedule" }).click();
  await page.getByText('Scheduled "Soup 0" for dinner').waitFor();
  await page.getByText("Monday, March 16").waitFor();
  await dialog.waitFor({ state: "detached" });
  const march = await rows(page);
  expect(march.plans).toEqual([{ id: expect.any(String), name: "March 2026", startDate: "2026-03-01", endDate: "2026-03-31", notes: null }]);
  expect(march.meals).toEqual([
    { mealPlanId: march.plans[0]!.id, recipeId: expect.any(String), date: "2026-03-16", mealType: "dinner", servings: null, notes: null },
  ]);

  // Reopened, it keeps its day; choosing that day again clears it.
  await page.getByRole("button", { name: "Schedule on meal plan" }).click();
  const schedule = dialog.getByRole("button", { name: "Schedule" });
  await dialog.locator('[data-day="3/16/2026"]').click();
  expect(await schedule.isDisabled()).toBe(true);

  await dialog.getByRole("combobox").click();
  await page.getByRole("option", { name: "Lunch" }).click();
  await dialog.getByRole("button", { name: /next month/i }).click();
  await dialog.locator('[data-day="4/2/2026"]').click();
  await schedule.click();
  await page.getByText('Scheduled "Soup 0" for lunch').waitFor();
  await page.getByText("Thursday, April 2").waitFor();
  await page.waitForFunction(async () => (await (window as unknown as SchedulePage).mealPlanRows()).meals.length === 2);
  const april = await rows(page);
  expect(april.plans.map((p) => [p.name, p.startDate, p.endDate])).toEqual([
    ["March 2026", "2026-03-01", "2026-03-31"],
    ["April 2026", "2026-04-01", "2026-04-30"],
  ]);
  expect(april.meals[1]).toMatchObject({ mealPlanId: april.plans[1]!.id, date: "2026-04-02", mealType: "lunch" });
});

test("on a phone the dialog is a sheet along the bottom edge", async () => {
  const { page, dialog } = await openPage(NARROW);
  await page.waitForTimeout(600); // the sheet's slide-in
  const box = await dialog.boundingBox();
  expect(box).not.toBeNull();
  expect(Math.round(box!.y + box!.height)).toBe(844);
  expect(box!.width).toBe(390);
  await checkpoint(page, "schedule-dialog-390x844");
  await dialog.getByRole("button", { name: "Schedule" }).click();
  await page.getByText('Scheduled "Soup 0" for dinner').waitFor();
  expect((await rows(page)).meals.map((m) => m.date)).toEqual(["2026-03-16"]);
});

test("from the recipe sheet: its button files today's dinner under a new month plan, its menu entry a lunch under the same plan", async () => {
  const browser = await lateInAthens(WIDE);
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => {
    const w = window as unknown as Partial<AppPage>;
    return w.mealPlanTest !== undefined && w.__sorbelTest?.seedRecipes !== undefined;
  });
  const [recipeId] = await page.evaluate(() => (window as unknown as AppPage).__sorbelTest.seedRecipes(1, { titlePrefix: "Soup" }));
  const appRows = () => page.evaluate(() => (window as unknown as AppPage).mealPlanTest.rows());
  await page.goto(new URL(`/recipes?recipeId=${recipeId}`, baseUrl()).href);
  const sheet = page.locator("[data-slot=recipe-editor]");
  const dialog = page.getByRole("dialog", { name: "Schedule on Meal Plan" });

  await sheet.getByRole("button", { name: "Schedule on meal plan" }).click();
  await dialog.getByText("Add “Soup 0” to your meal plan").waitFor();
  expect(await dialog.locator('[data-day="3/16/2026"]').getAttribute("data-selected-single")).toBe("true");
  await page.waitForTimeout(250); // the dialog's open animation
  await checkpoint(page, "schedule-dialog-sheet-1280");
  await dialog.getByRole("button", { name: "Schedule" }).click();
  await page.getByText('Scheduled "Soup 0" for dinner').waitFor();
  await page.getByText("Monday, March 16").waitFor();
  await dialog.waitFor({ state: "detached" });
  const dinner = await appRows();
  expect(dinner.plans).toEqual([{ id: expect.any(String), name: "March 2026", startDate: "2026-03-01", endDate: "2026-03-31", notes: null }]);
  expect(dinner.meals).toEqual([{ mealPlanId: dinner.plans[0]!.id, recipeId, date: "2026-03-16", mealType: "dinner", servings: null, notes: null }]);

  await sheet.getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Schedule on Meal Plan" }).click();
  await dialog.getByRole("combobox").click();
  await page.getByRole("option", { name: "Lunch" }).click();
  await dialog.getByRole("button", { name: "Schedule" }).click();
  await page.getByText('Scheduled "Soup 0" for lunch').waitFor();
  await dialog.waitFor({ state: "detached" });
  await page.waitForFunction(async () => (await (window as unknown as AppPage).mealPlanTest.rows()).meals.length === 2);
  const lunch = await appRows();
  expect(lunch.plans).toEqual(dinner.plans);
  expect(lunch.meals.map((m) => [m.mealPlanId, m.recipeId, m.date, m.mealType]).toSorted()).toEqual([
    [dinner.plans[0]!.id, recipeId, "2026-03-16", "dinner"],
    [dinner.plans[0]!.id, recipeId, "2026-03-16", "lunch"],
  ]);
  expect(await sheet.count()).toBe(1);

  // At a phone's width the shell swaps its layout and mounts the sheet again; there the dialog is a bottom sheet over it.
  await page.setViewportSize(NARROW);
  await page.locator("[data-slot=recipe-editor][data-layout=mobile]").getByRole("button", { name: "Schedule on meal plan" }).click();
  await dialog.getByText("Add “Soup 0” to your meal plan").waitFor();
  await page.waitForTimeout(600); // the sheet's slide-in
  await checkpoint(page, "schedule-dialog-sheet-390");
}, SLOW);
