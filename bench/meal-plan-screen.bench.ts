// The meal-plan screen at /mealplans in Chromium on the private file system store: from a
// click on "Next month" until the next frame after the new month's 150 meals
// (5 a day, none loaded before) are in the grid, listed or counted in a
// cell's "+n more"; the median over 6 months.
import type { Page } from "playwright-core";
import { withBenchPage } from "./browser.ts";

type BenchPage = {
  __sorbelTest?: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
  mealPlanTest?: { seedMeals(meals: { recipeId: string; date: string; mealType: string }[]): Promise<void> };
};

const MONTHS = 6;

// Sent as text: the runner's transform would name the inner functions with a helper the page lacks.
const measureNextMonth = `new Promise((resolve, reject) => {
  const title = document.querySelector("[data-slot=card-title]").textContent;
  const start = performance.now();
  function painted() {
    const shown = document.querySelector("[data-slot=card-title]").textContent !== title;
    const cells = "[aria-label=Month] [data-slot=day-cell] ";
    let meals = document.querySelectorAll(cells + "li").length;
    for (const badge of document.querySelectorAll(cells + "[data-slot=badge]")) meals += Number(/\\d+/.exec(badge.textContent)?.[0] ?? 0);
    if (performance.now() - start > 10000) reject(new Error("the month showed " + meals + " meals, not 150"));
    else if (shown && meals === 150) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
    else requestAnimationFrame(painted);
  }
  document.querySelector("button[aria-label='Next month']").click();
  requestAnimationFrame(painted);
})`;

/** Seeds the book and six months of meals, then steps into each month once. */
async function stepThroughMonths(page: Page): Promise<number[]> {
  await page.setViewportSize({ width: 1280, height: 800 });
  const ids = await page.evaluate(() => (window as unknown as BenchPage).__sorbelTest!.seedRecipes(300, { lines: 5 }));
  const now = new Date();
  for (let m = 1; m <= MONTHS; m++) {
    const first = new Date(now.getFullYear(), now.getMonth() + m, 1);
    const days = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
    const key = (day: number) => `${first.getFullYear()}-${String(first.getMonth() + 1).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
    const meals = Array.from({ length: 150 }, (_, i) => ({ recipeId: ids[(i * 13 + m) % ids.length]!, date: key(1 + (i % days)), mealType: "dinner" }));
    await page.evaluate((list) => (window as unknown as BenchPage).mealPlanTest!.seedMeals(list), meals);
  }
  await page.getByRole("heading", { name: "Meal Plans" }).waitFor();
  const result: number[] = [];
  for (let m = 1; m <= MONTHS; m++) {
    result.push((await page.evaluate(measureNextMonth)) as number);
    await page.waitForTimeout(200);
  }
  return result;
}

// The application's test hooks are installed once its modules have loaded.
const hooksReady = (page: Page) =>
  page.waitForFunction(() => (window as unknown as BenchPage).mealPlanTest !== undefined && (window as unknown as BenchPage).__sorbelTest?.seedRecipes !== undefined);

async function main(): Promise<void> {
  const times = await withBenchPage("/mealplans", stepThroughMonths, { ready: hooksReady });
  const median = [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)]!;
  console.log(`mealplan month change to painted 150 meals: ${median.toFixed(1)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
