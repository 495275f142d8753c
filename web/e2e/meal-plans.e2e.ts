// The meal-plan screen at /mealplans in the application, on the real private-file-system store and recipe index:
// month and week calendars, the day detail, the phone's day panel and the picker.
import { expect, test } from "vitest";
import type { Locator, Page } from "playwright-core";
import { checkpoint, launch } from "./harness.ts";

type SeedMeal = { recipeId: string; date: string; mealType: string };
type MealPlansPage = {
  __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
  mealPlanTest: {
    recipeIndexSettled(): Promise<void>;
    rows(): Promise<{ plans: Record<string, unknown>[]; meals: Record<string, unknown>[] }>;
    seedMeals(meals: SeedMeal[]): Promise<void>;
  };
};
type Win = Window & MealPlansPage;

const WIDE = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

/** The screen at `now` (UTC text) in `timezoneId`, with recipes seeded as `books` (title prefix → count). */
async function openScreen(viewport: { width: number; height: number }, now: string, books: Record<string, number>, timezoneId = "UTC") {
  const browser = await launch({ viewport, timezoneId });
  await browser.context.clock.install({ time: new Date(now) });
  const page = await browser.open("/mealplans");
  await page.waitForFunction(() => (window as unknown as Partial<Win>).mealPlanTest !== undefined && (window as unknown as Partial<Win>).__sorbelTest?.seedRecipes !== undefined);
  const ids: Record<string, string[]> = {};
  for (const [titlePrefix, count] of Object.entries(books)) {
    ids[titlePrefix] = await page.evaluate(
      ([prefix, n]) => (window as unknown as Win).__sorbelTest.seedRecipes(n as number, { titlePrefix: prefix, tags: 1 }),
      [titlePrefix, count] as const,
    );
  }
  await page.evaluate(() => (window as unknown as Win).mealPlanTest.recipeIndexSettled());
  await page.getByRole("heading", { name: "Meal Plans" }).waitFor();
  return { page, ids };
}

const seedMeals = (page: Page, meals: SeedMeal[]) => page.evaluate((m) => (window as unknown as Win).mealPlanTest.seedMeals(m), meals);
const rows = (page: Page) => page.evaluate(() => (window as unknown as Win).mealPlanTest.rows());
const texts = (locator: Locator) => locator.allInnerTexts();
/** The recipe names of the planned-meal rows, once `count` of them have their recipes. */
async function mealNames(within: Locator, count = 2): Promise<string[]> {
  const meals = within.locator("[data-slot=planned-meal]");
  await meals.nth(count - 1).waitFor();
  return (await texts(meals)).map((text) => text.split("\n").at(-1)!.trim());
}
const cell = (page: Page, label: string) => page.getByRole("button", { name: label, exact: true });

/** Whether `inner` is drawn wholly inside `outer`. */
async function drawnInside(inner: Locator, outer: Locator): Promise<boolean> {
  const [a, b] = [await inner.boundingBox(), await outer.boundingBox()];
  return a !== null && b !== null && a.y >= b.y - 0.5 && a.y + a.height <= b.y + b.height + 0.5;
}

test("wide month: rows fill the card, a short cell lists fewer of 7 dinners and counts the rest, a tall one lists 5 and +2 more; its detail lists lunch before dinner; neighbours show none", async () => {
  const { page, ids } = await openScreen(WIDE, "2026-03-16T12:00:00Z", { Dinner: 7, Lunch: 1 });
  const dinners = ids.Dinner!.map((recipeId) => ({ recipeId, date: "2026-03-10", mealType: "dinner" }));
  await seedMeals(page, [...dinners, { recipeId: ids.Lunch![0]!, date: "2026-03-12", mealType: "lunch" }, { recipeId: ids.Dinner![0]!, date: "2026-03-12", mealType: "dinner" }]);
  await seedMeals(page, [{ recipeId: ids.Lunch![0]!, date: "2026-04-01", mealType: "lunch" }]);

  await page.getByText("March 2026").waitFor();
  const month = page.locator("[aria-label=Month]");
  const tenth = cell(page, "Tuesday, March 10");
  // At 1280 × 800 the five weeks share the card: the last one is whole, and the tenth's badge is inside its cell.
  const more = tenth.getByText(/^\+\d+ more$/);
  await more.waitFor();
  const listed = await tenth.locator("li").count();
  expect(listed).toBeLessThan(5);
  expect(await more.textContent()).toBe(`+${7 - listed} more`);
  expect(await drawnInside(more, tenth)).toBe(true);
  expect(await drawnInside(cell(page, "Saturday, April 4"), month)).toBe(true);
  // 1 April is a neighbour in March's grid: its meal is not shown there.
  expect(await cell(page, "Wednesday, April 1").locator("li").count()).toBe(0);
  await checkpoint(page, "mealplan-month-1280x800");

  await page.setViewportSize({ width: 1280, height: 960 });
  await tenth.getByText("+2 more").waitFor();
  expect(await tenth.locator("li").count()).toBe(5);
  await page.setViewportSize(WIDE);
  await tenth.getByText(`+${7 - listed} more`).waitFor();

  await cell(page, "Thursday, March 12").click();
  const detail = page.getByRole("dialog", { name: "Day detail" });
  await detail.getByText("March 12").waitFor();
  expect(await texts(detail.locator("h3"))).toEqual(["LUNCH", "DINNER"]);
  expect(await mealNames(detail)).toEqual(["Lunch 0", "Dinner 0"]);
  await checkpoint(page, "mealplan-day-detail-1280x800");
});

test("phone month: today's panel by type name, two dots for breakfast and snack, and another month's panel shows today empty", async () => {
  const { page, ids } = await openScreen(PHONE, "2026-03-16T12:00:00Z", { Lunch: 1, Dinner: 1, Breakfast: 1, Snack: 1 });
  await seedMeals(page, [
    { recipeId: ids.Lunch![0]!, date: "2026-03-16", mealType: "lunch" },
    { recipeId: ids.Dinner![0]!, date: "2026-03-16", mealType: "dinner" },
    { recipeId: ids.Breakfast![0]!, date: "2026-03-18", mealType: "breakfast" },
    { recipeId: ids.Snack![0]!, date: "2026-03-18", mealType: "snack" },
  ]);
  const panel = page.getByRole("region", { name: "Day" });
  await panel.getByRole("heading", { name: "Monday, Mar 16" }).waitFor();
  expect(await mealNames(panel)).toEqual(["Dinner 0", "Lunch 0"]);
  expect(await texts(page.locator("[aria-label=Month] .grid-cols-7").first().locator("span"))).toEqual(["S", "M", "T", "W", "T", "F", "S"]);
  await checkpoint(page, "mealplan-month-390x844");

  await page.getByRole("button", { name: "Next month" }).click();
  await page.getByText("April 2026").waitFor();
  await panel.getByText("No meals planned").waitFor();
  expect(await panel.getByRole("heading").textContent()).toBe("Monday, Mar 16");
  expect(await panel.getByText("Tap a day above, then add a recipe").isVisible()).toBe(true);

  await page.getByRole("button", { name: "Previous month" }).click();
  const eighteenth = cell(page, "Wednesday, March 18");
  await eighteenth.click();
  await panel.getByRole("heading", { name: "Wednesday, Mar 18" }).waitFor();
  expect(await eighteenth.locator("[data-meal-dot]").evaluateAll((dots) => dots.map((d) => d.getAttribute("data-meal-dot")))).toEqual(["breakfast", "snack"]);
  expect(await mealNames(panel)).toEqual(["Breakfast 0", "Snack 0"]);
  await checkpoint(page, "mealplan-day-detail-390x844");
});

/** Types into the picker's search with short gaps; gives the times of the keystrokes and of each change of the count. */
async function typeAndWatchCount(page: Page, text: string) {
  await page.evaluate(() => {
    const w = window as unknown as { typed: number[]; counted: [number, string][] };
    w.typed = [];
    w.counted = [];
    const count = document.querySelector("[data-testid=picker-count]")!;
    document.querySelector("input[aria-label='Search recipes']")!.addEventListener("input", () => w.typed.push(performance.now()));
    new MutationObserver(() => w.counted.push([performance.now(), count.textContent ?? ""])).observe(count, { subtree: true, characterData: true, childList: true });
  });
  await page.getByLabel("Search recipes").pressSequentially(text, { delay: 40 });
  await page.waitForTimeout(500);
  await page.waitForFunction(() => (window as unknown as { counted: unknown[] }).counted.length > 0);
  return page.evaluate(() => {
    const w = window as unknown as { typed: number[]; counted: [number, string][] };
    return { typed: w.typed, counted: w.counted };
  });
}

test("Athens at noon, wide: a meal added on Tuesday of the week through the picker shows on Tuesday in the month and its detail", async () => {
  const { page } = await openScreen(WIDE, "2026-03-17T10:00:00Z", { "Egg toast": 3, "Plain oats": 57 }, "Europe/Athens");
  await page.getByRole("button", { name: "Week view" }).click();
  await page.getByText("Mar 15 \u2013 Mar 21, 2026").waitFor();
  const tuesday = page.getByRole("region", { name: "Tuesday, Mar 17" });
  await tuesday.getByText("No meals").waitFor();
  await tuesday.getByRole("button", { name: "Add meal" }).click();

  const picker = page.getByRole("dialog", { name: "Add Recipe to Meal Plan" });
  await picker.getByText("Tuesday, March 17").waitFor();
  expect(await picker.getByRole("combobox", { name: "Meal type" }).textContent()).toBe("Breakfast");
  await picker.getByText("60 recipes").waitFor();
  await picker.getByRole("list", { name: "Recipes" }).getByRole("button").nth(49).waitFor();
  expect(await picker.getByRole("list", { name: "Recipes" }).getByRole("button").count()).toBe(50);
  await checkpoint(page, "recipe-picker-1280x800");

  // One search, applied 150 ms after the last keystroke.
  // A busy machine may leave more than 150 ms between two keys, which applies
  // the text so far; no count changes sooner than 140 ms after a keystroke.
  const { typed, counted } = await typeAndWatchCount(page, "toa");
  expect(counted.at(-1)![1]).toBe("3 recipes");
  for (const [at] of counted) expect(at - Math.max(...typed.filter((t) => t <= at))).toBeGreaterThanOrEqual(140);

  // The x clears text, quick filters and tags at once.
  await picker.getByRole("button", { name: "High Rated" }).click();
  await picker.getByText("0 recipes").waitFor();
  await picker.getByRole("button", { name: "Clear filters" }).waitFor();
  await picker.getByRole("button", { name: "Clear search and filters" }).click();
  await picker.getByText("60 recipes").waitFor();
  expect(await picker.getByLabel("Search recipes").inputValue()).toBe("");
  expect(await picker.getByRole("button", { name: "High Rated" }).getAttribute("aria-pressed")).toBe("false");

  await picker.getByLabel("Search recipes").fill("egg toast 1");
  await picker.getByText("1 recipe", { exact: true }).waitFor();
  await picker.getByRole("button", { name: /Egg toast 1/ }).click();
  await picker.waitFor({ state: "detached" });
  await tuesday.getByText("Egg toast 1").waitFor();
  await checkpoint(page, "mealplan-week-1280x800");
  expect((await rows(page)).meals).toEqual([expect.objectContaining({ date: "2026-03-17", mealType: "breakfast" })]);

  await page.getByRole("button", { name: "Month view" }).click();
  await cell(page, "Tuesday, March 17").getByText("Egg toast 1").click();
  const detail = page.getByRole("dialog", { name: "Day detail" });
  expect(await mealNames(detail, 1)).toEqual(["Egg toast 1"]);
  expect(await texts(detail.locator("h3"))).toEqual(["BREAKFAST"]);
});

test("Athens at noon, phone: a meal added on Tuesday's card is in the month's panel on Tuesday", async () => {
  const { page } = await openScreen(PHONE, "2026-03-17T10:00:00Z", { "Egg toast": 3 }, "Europe/Athens");
  await page.getByRole("button", { name: "Week view" }).click();
  const tuesday = page.getByRole("region", { name: "Tuesday, Mar 17" });
  await tuesday.getByText("No meals planned").waitFor();
  await tuesday.getByRole("button", { name: "Add meal" }).click();
  const picker = page.getByRole("dialog", { name: "Add Recipe to Meal Plan" });
  await picker.getByRole("list", { name: "Recipes" }).getByRole("button").nth(2).waitFor();
  await page.waitForTimeout(600); // the sheet's slide-in
  const box = await picker.boundingBox();
  expect(Math.round(box!.y + box!.height)).toBe(844);
  await checkpoint(page, "recipe-picker-390x844");
  await picker.getByRole("button", { name: /Egg toast 2/ }).click();
  await tuesday.getByText("Egg toast 2").waitFor();
  await checkpoint(page, "mealplan-week-390x844");

  await page.getByRole("button", { name: "Month view" }).click();
  await cell(page, "Tuesday, March 17").click();
  const panel = page.getByRole("region", { name: "Day" });
  await panel.getByRole("heading", { name: "Tuesday, Mar 17" }).waitFor();
  expect(await mealNames(panel, 1)).toEqual(["Egg toast 2"]);
});

test("a week across the month's end files its meals under the shown month's plan; each shows in its own month's grid", async () => {
  const { page } = await openScreen(WIDE, "2026-03-30T12:00:00Z", { Soup: 1 });
  await page.waitForFunction(async () => (await (window as unknown as Win).mealPlanTest.rows()).plans.length === 1);
  await page.getByRole("button", { name: "Week view" }).click();
  await page.getByText("Mar 29 \u2013 Apr 4, 2026").waitFor();
  await page.getByRole("region", { name: "Thursday, Apr 2" }).getByRole("button", { name: "Add meal" }).click();
  const picker = page.getByRole("dialog", { name: "Add Recipe to Meal Plan" });
  await picker.getByRole("button", { name: /Soup 0/ }).click();
  await page.getByRole("region", { name: "Thursday, Apr 2" }).getByText("Soup 0").waitFor();
  const { plans, meals } = await rows(page);
  expect(plans.map((p) => p.name)).toEqual(["March 2026"]);
  expect(meals).toEqual([expect.objectContaining({ mealPlanId: plans[0]!.id, date: "2026-04-02", mealType: "breakfast" })]);

  await page.getByRole("button", { name: "Month view" }).click();
  expect(await cell(page, "Thursday, April 2").locator("li").count()).toBe(0);
  await page.getByRole("button", { name: "Next month" }).click();
  await page.getByText("April 2026").waitFor();
  await cell(page, "Thursday, April 2").getByText("Soup 0").waitFor();
});

test("the wide week view wraps long meal names over as many lines as the tall column has room for, every word drawn; the phone's cards show them too", async () => {
  const { page, ids } = await openScreen(WIDE, "2026-03-18T12:00:00Z", { "Grilled halloumi with charred peppers": 2, "Slow-cooked beef ragù": 1 });
  const [halloumi, halloumi2] = ids["Grilled halloumi with charred peppers"]!;
  const [ragu] = ids["Slow-cooked beef ragù"]!;
  await seedMeals(page, [
    { recipeId: halloumi!, date: "2026-03-15", mealType: "lunch" },
    { recipeId: ragu!, date: "2026-03-18", mealType: "dinner" },
    { recipeId: halloumi2!, date: "2026-03-18", mealType: "breakfast" },
    { recipeId: ragu!, date: "2026-03-21", mealType: "snack" },
  ]);
  await page.getByRole("button", { name: "Week view" }).click();
  await page.getByText("Mar 15 \u2013 Mar 21, 2026").waitFor();
  const names = page.locator('[aria-label="Week"] li > span:nth-child(2)');
  await expect.poll(() => names.count()).toBe(4);
  // Each name's first word is drawn whole inside its box, over two lines: nothing ends after a few letters.
  const drawn = await names.evaluateAll((spans) =>
    spans.map((span) => {
      const box = span.getBoundingClientRect();
      const text = span.firstChild!;
      const range = document.createRange();
      const shown: string[] = [];
      let start = 0;
      for (const word of (text.textContent ?? "").split(" ")) {
        range.setStart(text, start);
        range.setEnd(text, start + word.length);
        const r = range.getBoundingClientRect();
        if (r.right <= box.right + 0.5 && r.bottom <= box.bottom + 0.5) shown.push(word);
        start += word.length + 1;
      }
      return { lines: Math.round(box.height / parseFloat(getComputedStyle(span).lineHeight)), shown: shown.join(" "), name: text.textContent ?? "" };
    }),
  );
  await checkpoint(page, "mealplan-week-long-names-1280x800");
  // The columns are tall and mostly empty: no name is cut, however many lines it takes.
  expect(drawn.map((d) => d.shown)).toEqual(drawn.map((d) => d.name));
  expect(Math.max(...drawn.map((d) => d.lines))).toBeGreaterThan(2);

  await page.setViewportSize(PHONE);
  // The narrow shell draws the screen anew, in its first view.
  await page.getByRole("button", { name: "Week view" }).click();
  const wednesday = page.getByRole("region", { name: "Wednesday, Mar 18" });
  await wednesday.getByText("Grilled halloumi with charred peppers 1").waitFor();
  expect(await wednesday.getByText("Slow-cooked beef ragù 0").isVisible()).toBe(true);
  await checkpoint(page, "mealplan-week-long-names-390x844");
});

test("three quick month visits leave exactly three plans, one per month, named", async () => {
  const { page } = await openScreen(WIDE, "2026-03-16T12:00:00Z", {});
  await page.getByText("March 2026").waitFor();
  await page.getByRole("button", { name: "Next month" }).click();
  await page.getByRole("button", { name: "Next month" }).click();
  await page.getByText("May 2026").waitFor();
  await page.waitForFunction(async () => (await (window as unknown as Win).mealPlanTest.rows()).plans.length >= 3);
  await page.waitForTimeout(300);
  expect((await rows(page)).plans.map((p) => [p.name, p.startDate, p.endDate])).toEqual([
    ["March 2026", "2026-03-01", "2026-03-31"],
    ["April 2026", "2026-04-01", "2026-04-30"],
    ["May 2026", "2026-05-01", "2026-05-31"],
  ]);
});

test("the month's meals to a grocery list: 5 + 7 lines from 2 scheduled recipes, in the week view too, to a new list", async () => {
  const browser = await launch({ viewport: WIDE, timezoneId: "UTC" });
  await browser.context.clock.install({ time: new Date("2026-03-16T12:00:00Z") });
  const page = await browser.open("/mealplans");
  await page.waitForFunction(() => (window as unknown as Partial<Win>).mealPlanTest !== undefined && (window as unknown as Partial<Win>).__sorbelTest?.seedRecipes !== undefined);
  const [soup] = await page.evaluate(() => (window as unknown as Win).__sorbelTest.seedRecipes(1, { titlePrefix: "Soup", lines: 5 }));
  const [stew] = await page.evaluate(() => (window as unknown as Win).__sorbelTest.seedRecipes(1, { titlePrefix: "Stew", lines: 7 }));
  await seedMeals(page, [
    { recipeId: soup!, date: "2026-03-02", mealType: "dinner" },
    { recipeId: stew!, date: "2026-03-30", mealType: "lunch" },
    { recipeId: stew!, date: "2026-04-01", mealType: "lunch" },
  ]);
  // The week of 15 March holds neither meal; the dialog still takes the shown month's.
  await page.getByRole("button", { name: "Week view" }).click();
  await page.getByRole("button", { name: "Add to Grocery List" }).click();
  const dialog = page.getByRole("dialog", { name: "Add to Grocery List" });
  await dialog.getByText("Add 12 ingredients from 2 scheduled recipes to a grocery list").waitFor();
  expect((await texts(dialog.getByRole("list", { name: "Recipes to add" }).locator("li"))).sort()).toEqual(["Soup 0", "Stew 0"]);
  await dialog.getByPlaceholder("New list name...").fill("  Month shop ");
  await page.waitForTimeout(250);
  await checkpoint(page, "mealplan-to-grocery-1280x800");
  await dialog.getByRole("button", { name: "Create list" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("link", { name: "Groceries" }).click();
  await page.locator("[data-slot=card-title]", { hasText: "Month shop" }).waitFor();
  // The header counts lines as shown: the seeded lines of each recipe read as one name.
  await page.getByText("0 of 2 items checked").waitFor();
});
