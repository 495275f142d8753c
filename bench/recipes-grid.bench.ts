// The recipes grid over 10,000 recipes in the browser store on the private file
// system: the time from navigation to ten titled cards on a warm reload, and the
// frames while the grid scrolls 30,000 px in 3 s.
import type { Page } from "playwright-core";
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

const RECIPES = sized(10_000, 200);
const LOADS = sized(5, 1);
const METHOD = `<p>${"Stir gently and taste as you go. ".repeat(31)}</p>`; // about 1 KB

type SeedWindow = { __sorbelTest: { seedRecipes(count: number, options: object): Promise<string[]> } };

const screenReady = (page: Page) => page.locator('[data-screen="Recipes"]').waitFor({ timeout: 120_000 });
const countShown = (page: Page, text: string) =>
  page.waitForFunction((t) => document.querySelector('[data-slot="recipe-count"]')?.textContent === t, text, { timeout: 600_000 });

// Notes when ten cards with titles are first on screen (ms since navigation start).
const WATCH = `
  new MutationObserver((_, observer) => {
    const titled = [...document.querySelectorAll('[data-slot="recipe-card"] h3')].filter((h) => h.textContent !== "");
    if (titled.length < 10) return;
    window.tenCardsAt = performance.now();
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true, characterData: true });
`;

async function seed(page: Page): Promise<void> {
  await page.waitForFunction(() => typeof (window as unknown as Partial<SeedWindow>).__sorbelTest?.seedRecipes === "function");
  const tenth = RECIPES / 10;
  // Titles interleave in the store's order, so one card in about ten has a picture.
  await page.evaluate(
    ([n, method]) => (window as unknown as SeedWindow).__sorbelTest.seedRecipes(n, { lines: 8, tags: 3, method }),
    [RECIPES - tenth, METHOD] as const,
  );
  await page.evaluate(
    ([n, method]) => (window as unknown as SeedWindow).__sorbelTest.seedRecipes(n, { lines: 8, tags: 3, method, imageBytes: 30_000 }),
    [tenth, METHOD] as const,
  );
  await countShown(page, `${RECIPES} recipes`);
}

async function firstCards(page: Page): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i <= LOADS; i++) {
    await page.reload();
    const at = await page.waitForFunction(() => (window as unknown as { tenCardsAt?: number }).tenCardsAt, undefined, { timeout: 120_000 });
    // The first reload warms the caches.
    if (i > 0) times.push((await at.jsonValue()) as number);
  }
  return times;
}

type ScrollResult = { frames: number[]; longest: number; blank: number };

// Scrolls in animation frames, recording each frame's interval and every long
// task; then counts the cells on screen without a titled card. A string, so the
// bundler's helpers never reach the page.
const SCROLL = `(async () => {
  const el = document.querySelector('[data-slot="recipes-screen"]');
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
  });
  observer.observe({ type: "longtask" });
  const frames = [];
  await new Promise((done) => {
    let start = 0;
    let last = 0;
    const step = (now) => {
      if (start === 0) start = last = now;
      else frames.push(now - last);
      last = now;
      const share = Math.min(1, (now - start) / 3000);
      el.scrollTop = share * 30000;
      if (share < 1) requestAnimationFrame(step);
      else done();
    };
    requestAnimationFrame(step);
  });
  await new Promise((r) => setTimeout(r, 1000));
  observer.disconnect();
  const view = el.getBoundingClientRect();
  const cells = [...document.querySelectorAll('[data-slot="recipe-grid-item"]')].filter((c) => {
    const box = c.getBoundingClientRect();
    return box.bottom > view.top && box.top < view.bottom;
  });
  const blank = cells.filter((c) => !c.querySelector('[data-slot="recipe-card"] h3')?.textContent).length;
  return { frames, longest, blank: cells.length === 0 ? -1 : blank };
})()`;

const scroll = (page: Page): Promise<ScrollResult> => page.evaluate(SCROLL) as Promise<ScrollResult>;

const { loads, scrolled } = await withBenchPage(
  "/recipes",
  async (page) => {
    await seed(page);
    const loads = await firstCards(page);
    await countShown(page, `${RECIPES} recipes`);
    await page.waitForTimeout(1000);
    return { loads, scrolled: await scroll(page) };
  },
  { setup: (context) => context.addInitScript(WATCH), ready: screenReady },
);

if (scrolled.blank !== 0) throw new Error(`blank cells once still: ${scrolled.blank}`);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const p95 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.ceil(xs.length * 0.95) - 1]!;
console.log(`recipes-grid-first-cards-10k: ${median(loads).toFixed(0)} ms`);
console.log(`recipes-grid-scroll-10k-frame-p95 (goal 17): ${p95(scrolled.frames).toFixed(1)} ms`);
console.log(`recipes-grid-scroll-10k-longest-task (goal 50): ${scrolled.longest.toFixed(0)} ms`);
