// Cooking mode on the real store: from the press on "Cook" to the first step on
// screen, for a recipe of 40 steps and 25 lines (every step with mentions and
// most with a timer), then the frames while paging through it by touch at phone
// width, with the longest task seen meanwhile.
import type { Page } from "playwright-core";
import { withBenchPage } from "./browser.ts";
import { touchScreen } from "../web/e2e/touch.ts";
import { sized } from "./quick.ts";

const OPENS = sized(15, 2);
const SWIPES = sized(30, 3);

const LINES = [
  "2 cups flour", "1 cup milk", "3 eggs", "2 tbsp butter", "1 tsp salt", "1 onion, diced", "3 cloves garlic",
  "400 g chicken thighs", "1 cup chicken stock", "2 carrots", "2 stalks celery", "1 can tomatoes", "2 tbsp olive oil",
  "1 tsp cumin", "1 tsp paprika", "1 bunch parsley", "1 lemon", "200 g rice", "100 g parmesan", "1 cup cream",
  "2 potatoes", "1 red pepper", "pepper to taste", "1 tbsp sugar", "250 g mushrooms",
];
const NAMES = ["flour", "milk", "eggs", "butter", "salt", "onion", "garlic", "chicken thighs", "stock", "carrots", "celery",
  "tomatoes", "olive oil", "cumin", "paprika", "parsley", "lemon", "rice", "parmesan", "cream", "potatoes", "red pepper",
  "pepper", "sugar", "mushrooms"];
const TIMES = ["2 minutes", "5 to 7 minutes", "1 hour and 30 minutes", "45 seconds", "10 minutes", ""];

const method =
  "<ol>" +
  Array.from({ length: 40 }, (_, i) => {
    const a = NAMES[i % NAMES.length]!;
    const b = NAMES[(i * 7 + 3) % NAMES.length]!;
    const time = TIMES[i % TIMES.length]!;
    return `<li>Add the ${a} to the pan with the ${b} and stir well${time === "" ? "" : ` for ${time}`}, then taste and adjust.</li>`;
  }).join("") +
  "</ol>";

type BenchWindow = { __sorbelTest: { writeRows(writes: unknown[]): Promise<string[]> } };

// Strings, so the runner's compiled helpers do not leak into the page.
const COOK_AND_TIME = `() => new Promise((resolve) => {
  const cook = [...document.querySelectorAll("[data-slot=recipe-editor] button")].find((b) => b.textContent.trim() === "Cook");
  const start = performance.now();
  cook.click();
  const check = () => {
    const step = document.querySelector("[data-cooking-mode] [data-slot=cooking-step][data-current] p");
    // Shown: in the document, laid out, and the frame that paints it has begun.
    if (step !== null && step.getBoundingClientRect().height > 0) resolve(performance.now() - start);
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
})`;

const WATCH_FRAMES = `() => {
  const w = window;
  w.__frames = [];
  w.__tasks = [];
  w.__watching = true;
  let last = performance.now();
  const frame = (now) => {
    w.__frames.push(now - last);
    last = now;
    if (w.__watching) requestAnimationFrame(frame);
  };
  requestAnimationFrame((now) => { last = now; requestAnimationFrame(frame); });
  new PerformanceObserver((list) => { for (const e of list.getEntries()) w.__tasks.push(e.duration); }).observe({ type: "longtask" });
}`;

const p95 = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)] ?? NaN;
};
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;

async function openSheet(page: Page, origin: string, id: string) {
  await page.goto(`${origin}/recipes?recipeId=${id}`);
  await page.locator("[data-slot=recipe-editor]").waitFor();
  await page.getByRole("button", { name: "Cook", exact: true }).waitFor();
}

const results = await withBenchPage(
  "/recipes",
  async (page) => {
    const origin = new URL(page.url()).origin;
    const id = await page.evaluate(
      async ([html, lines]) => {
        const { writeRows } = (window as unknown as BenchWindow).__sorbelTest;
        const [recipeId] = await writeRows([{ op: "insert", table: "recipes", row: { title: "Long stew", method: html, servings: "4", rating: 0 } }]);
        await writeRows(lines.map((item) => ({ op: "insert", table: "ingredients", row: { recipeId, item } })));
        return recipeId!;
      },
      [method, LINES] as const,
    );
    await openSheet(page, origin, id);
    const opens: number[] = [];
    for (let i = 0; i < OPENS; i++) {
      opens.push((await page.evaluate(`(${COOK_AND_TIME})()`)) as number);
      await page.keyboard.press("Escape");
      await page.locator("[data-cooking-mode]").waitFor({ state: "detached" });
    }

    await page.setViewportSize({ width: 390, height: 844 });
    await page.getByRole("button", { name: "Cook", exact: true }).click();
    await page.locator("[data-cooking-mode]").waitFor();
    const touch = await touchScreen(page);
    const box = (await page.locator("[data-slot=cooking-steps]").boundingBox())!;
    const y = box.y + box.height / 2;
    // The same frames with nothing moving: what the machine gives any page right now.
    await page.evaluate(`(${WATCH_FRAMES})()`);
    await page.waitForTimeout(3000);
    const idle = (await page.evaluate("window.__watching = false, window.__frames")) as number[];
    await page.evaluate(`(${WATCH_FRAMES})()`);
    for (let i = 0; i < SWIPES; i++) {
      // Forward through the steps, with a snap-back every fifth swipe.
      const share = i % 5 === 4 ? 0.15 : 0.4;
      await touch.swipe({ x: 320, y }, { x: 320 - share * box.width, y }, { durationMs: 250, steps: 12 });
      await page.waitForTimeout(400);
    }
    const { frames, tasks, step } = (await page.evaluate(`(() => {
      window.__watching = false;
      return {
        frames: window.__frames,
        tasks: window.__tasks,
        step: document.querySelector("[data-slot=cooking-step][data-current] [data-slot=badge]").textContent,
      };
    })()`)) as { frames: number[]; tasks: number[]; step: string };
    return { opens, frames, tasks, step, idle };
  },
  { ready: (page) => page.waitForFunction(() => (window as unknown as Partial<BenchWindow>).__sorbelTest?.writeRows !== undefined) },
);

console.log(`cooking-open-40-steps: ${median(results.opens).toFixed(0)} ms`);
console.log(`cooking-open-40-steps-p95: ${p95(results.opens).toFixed(0)} ms`);
console.log(`cooking-swipe-frame-p95: ${p95(results.frames).toFixed(1)} ms`);
console.log(`cooking-idle-frame-p95: ${p95(results.idle).toFixed(1)} ms`);
console.log(`cooking-swipe-longest-task: ${Math.max(0, ...results.tasks).toFixed(0)} ms`);
console.log(`cooking-swipe-landed-on: ${results.step.replace(/\D+/g, " ").trim().split(" ")[0]} of 40`);
