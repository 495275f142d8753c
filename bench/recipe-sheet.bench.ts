// The recipe sheet on 1,000 seeded recipes in the private file system store:
// from the address naming a recipe to its title in the editor (the way a card's
// click opens it), and typing 60 keys into a 5 KB method, measured with the
// page's Event Timing entries, then the longest task in the 2 s after the write.
import type { Page } from "playwright-core";
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

const RECIPES = sized(1000, 20);
const OPENS = sized(25, 2);
const KEYS = sized(60, 12);
// Event Timing reports nothing under 16 ms; an unreported key counts as 16.
const EVENT_FLOOR_MS = 16;

type BenchWindow = {
  __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
  __sorbelProbe: { writeRecipe(id: string, patch: Record<string, string>): Promise<void> };
};

const p95 = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)]!;
};

const method = Array.from({ length: 40 }, (_, i) => `<p>Step ${i + 1}: stir the pot gently and let it simmer for a while, tasting as you go ${"x".repeat(60)}.</p>`).join("");

// A string, so the runner's compiled helpers do not leak into the page.
const OPEN_AND_TIME = `(recipeId) => new Promise((resolve) => {
  const start = performance.now();
  history.pushState({}, "", "/recipes?recipeId=" + recipeId);
  dispatchEvent(new PopStateEvent("popstate"));
  const check = () => {
    const title = document.querySelector("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']");
    if (title !== null && title.value !== "") resolve(performance.now() - start);
    else requestAnimationFrame(check);
  };
  check();
})`;

/** Opens a recipe by the address, as the recipes screen does, and gives the time until its title shows. */
const openTime = (page: Page, id: string) => page.evaluate(`(${OPEN_AND_TIME})(${JSON.stringify(id)})`) as Promise<number>;

const closeSheet = async (page: Page) => {
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.querySelector("[data-slot=recipe-editor]") === null && !location.search.includes("recipeId"));
};

const results = await withBenchPage(
  "/recipes",
  async (page) => {
    const ids = await page.evaluate(
      async ([count, html]) => {
        const w = window as unknown as BenchWindow;
        const seeded = await w.__sorbelTest.seedRecipes(count, { lines: 5, tags: 2 });
        await w.__sorbelProbe.writeRecipe(seeded[0]!, { method: html });
        return seeded;
      },
      [RECIPES, method] as const,
    );
    const opens: number[] = [];
    for (let i = 0; i < OPENS; i++) {
      opens.push(await openTime(page, ids[(i * 37) % ids.length]!));
      await closeSheet(page);
    }

    await openTime(page, ids[0]!);
    await page.locator(".method-editor [contenteditable]").click();
    await page.keyboard.press("ControlOrMeta+End");
    await page.evaluate(() => {
      const w = window as unknown as { __keys: number[]; __tasks: { start: number; duration: number }[] };
      w.__keys = [];
      w.__tasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (e.name === "keydown") w.__keys.push(e.duration);
      }).observe({ type: "event", durationThreshold: 16, buffered: false } as PerformanceObserverInit);
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.__tasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: "longtask", buffered: false });
    });
    await page.keyboard.type("stir gently ".repeat(KEYS / 12), { delay: 60 });
    const lastKey = await page.evaluate(() => performance.now());
    await page.waitForTimeout(1000 + 2000 + 200);
    const { keys, tasks } = await page.evaluate(() => {
      const w = window as unknown as { __keys: number[]; __tasks: { start: number; duration: number }[] };
      return { keys: w.__keys, tasks: w.__tasks };
    });
    const keyTimes = [...keys, ...Array.from({ length: Math.max(0, KEYS - keys.length) }, () => EVENT_FLOOR_MS)];
    const afterWrite = tasks.filter((t) => t.start >= lastKey + 900 && t.start <= lastKey + 3000);
    return { opens, keyTimes, longest: Math.max(0, ...afterWrite.map((t) => t.duration)) };
  },
  { ready: (page) => page.waitForFunction(() => (window as unknown as Partial<BenchWindow>).__sorbelProbe !== undefined) },
);

console.log(`recipe-sheet-open-p95: ${p95(results.opens).toFixed(0)} ms`);
console.log(`method-typing-keystroke-p95: ${p95(results.keyTimes).toFixed(0)} ms`);
console.log(`method-typing-longest-task: ${results.longest.toFixed(0)} ms`);
