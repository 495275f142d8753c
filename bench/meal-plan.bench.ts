// The meal-plan hooks in Chromium on the private file system store with a book
// of 2,000 recipes of 12 lines each and 90 meals in one month: the grocery
// dialog's planned recipes with their lines loading (median), and a scheduled
// meal until the month's query renders it (p95).
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

async function main(): Promise<void> {
  const result = await withBenchPage("/test-pages/meal-plan-bench.html", async (page) =>
    (await page.evaluate(
      (request) => (window as unknown as { mealPlanBench(r: unknown): Promise<unknown> }).mealPlanBench(request),
      { recipes: sized(2000, 50), lines: 12, meals: sized(90, 10), loads: sized(40, 3), schedules: sized(100, 3) },
    )) as { loadP50: number; scheduleP95: number },
  );
  console.log(`meal plan month recipes with lines load: ${result.loadP50.toFixed(1)} ms`);
  console.log(`schedule to month query patched p95: ${result.scheduleP95.toFixed(1)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
