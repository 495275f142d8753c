// The menus screen in Chromium on the private file system store: a click on a
// menu card until its 30 dishes are painted with their pictures (150 KB each),
// median over 5 menus; and a menu of 30 recipes of 12 lines sent to a grocery
// list, from the click on the list until its merged view holds all 360 rows, median.
import type { Page } from "playwright-core";
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

type Write = { op: "insert"; table: string; row: Record<string, unknown> };
type BenchPage = {
  __sorbelTest?: {
    seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]>;
    writeRows(writes: Write[]): Promise<string[]>;
  };
};

const MENUS = sized(5, 1);
const DISHES = 30;

// Sent as text: the runner's transform would name the inner functions with a helper the page lacks.
const measureOpen = (name: string) => `new Promise((resolve, reject) => {
  const card = [...document.querySelectorAll("[data-slot=menu-card]")].find((c) => c.querySelector("p").textContent === ${JSON.stringify(name)});
  const start = performance.now();
  function painted() {
    const images = [...document.querySelectorAll("[data-slot=menu-details] [data-slot=menu-entry] img")];
    const done = images.length === ${DISHES} && images.every((img) => img.complete && img.naturalWidth > 0);
    if (performance.now() - start > 10000) reject(new Error("the menu showed " + images.length + " pictures"));
    else if (done) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
    else requestAnimationFrame(painted);
  }
  card.click();
  requestAnimationFrame(painted);
})`;

async function openMenus(page: Page): Promise<number[]> {
  await page.setViewportSize({ width: 1280, height: 800 });
  const ids = await page.evaluate((count) => (window as unknown as BenchPage).__sorbelTest!.seedRecipes(count, { imageBytes: 150_000, batch: 10 }), DISHES * MENUS);
  const names = Array.from({ length: MENUS }, (_, m) => `Menu ${m}`);
  const menuIds = await page.evaluate((rows) => (window as unknown as BenchPage).__sorbelTest!.writeRows(rows), names.map((name): Write => ({ op: "insert", table: "menus", row: { name } })));
  const entries = menuIds.flatMap((menuId, m) =>
    ids.slice(m * DISHES, (m + 1) * DISHES).map((recipeId, i): Write => ({ op: "insert", table: "menuItems", row: { menuId, recipeId, course: "Main", sortOrder: String(1000 + i) } })),
  );
  await page.evaluate((rows) => (window as unknown as BenchPage).__sorbelTest!.writeRows(rows), entries);
  await page.locator("[data-slot=menu-card]").nth(MENUS - 1).waitFor();
  const times: number[] = [];
  for (const name of names) {
    times.push((await page.evaluate(measureOpen(name))) as number);
    await page.waitForTimeout(300);
  }
  return times;
}

const median = (values: readonly number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function main(): Promise<void> {
  const open = await withBenchPage("/menus", openMenus, {
    ready: (page) => page.waitForFunction(() => (window as unknown as BenchPage).__sorbelTest?.writeRows !== undefined),
  });
  console.log(`menu details 30 entries with images painted: ${median(open).toFixed(1)} ms`);
  const sent = await withBenchPage("/test-pages/menu-bench.html", async (page) =>
    (await page.evaluate(
      (request) => (window as unknown as { menuGroceryBench(r: unknown): Promise<unknown> }).menuGroceryBench(request),
      { recipes: 30, lines: 12, runs: sized(5, 1) },
    )) as { p50: number; max: number },
  );
  console.log(`menu 30 recipes to grocery list merged: ${sent.p50.toFixed(1)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
