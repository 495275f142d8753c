// The recipe hooks in Chromium on the private file system store with 10,000
// recipes: an ingredient-line edit from `useSyncIngredients` until `useRecipe`
// renders it, and `useRecipe` loading a recipe with 20 lines, 5 tags and one
// 300 KB picture, both as p95 over repeated runs.
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

const RECIPES = Number(process.env.BENCH_RECIPES ?? sized(10_000, 100));

async function main(): Promise<void> {
  const result = await withBenchPage("/test-pages/recipe-data-bench.html", async (page) =>
    (await page.evaluate(
      (request) => (window as unknown as { recipeDataBench(r: unknown): Promise<unknown> }).recipeDataBench(request),
      { recipes: RECIPES, edits: sized(100, 3), loads: sized(50, 3) },
    )) as { editP95: number; loadP95: number },
  );
  console.log(`recipe_line_edit_round_trip_p95: ${result.editP95.toFixed(1)} ms`);
  console.log(`recipe_detail_load_p95: ${result.loadP95.toFixed(1)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
