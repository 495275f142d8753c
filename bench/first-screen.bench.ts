// From the start of navigation to the recipes screen on screen, on an empty
// store in the private file system: the interface's whole start-up (script,
// store worker, SQLite, schema, first query), of the build that ships. The
// first load creates the database; the median over all loads is reported.
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

const LOADS = sized(7, 2);

// Notes the time (since navigation start) at which the recipes screen first appears.
const WATCH = `
  new MutationObserver((_, observer) => {
    if (!document.querySelector('[data-screen="Recipes"]')) return;
    window.recipesShownAt = performance.now();
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
`;

const shownAt = (page: import("playwright-core").Page) =>
  page
    .waitForFunction(() => (window as unknown as { recipesShownAt?: number }).recipesShownAt)
    .then((handle) => handle.jsonValue() as Promise<number>);

const times = await withBenchPage(
  "/recipes",
  async (page) => {
    const out = [await shownAt(page)];
    for (let i = 1; i < LOADS; i++) {
      await page.reload();
      out.push(await shownAt(page));
    }
    return out;
  },
  {
    setup: (context) => context.addInitScript(WATCH),
    ready: async () => {},
    release: true,
  },
);

const sorted = [...times].sort((a, b) => a - b);
console.log(`first_screen_empty_store (goal 400): ${sorted[Math.floor(sorted.length / 2)]!.toFixed(0)} ms`);
