// The recipe summaries and search index in Chromium at 10,000 recipes: the first
// build and the page's longest task during it, typed searches, and one title
// edited through the store worker until its summary and search result show it.
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

const RECIPES = Number(process.env.BENCH_RECIPES ?? sized(10_000, 200));

async function main(): Promise<void> {
  const result = await withBenchPage("/test-pages/recipe-index-bench.html", async (page) => {
    page.setDefaultTimeout(600_000);
    return (await page.evaluate(
      (request) => (window as unknown as { recipeIndexBench(r: unknown): Promise<unknown> }).recipeIndexBench(request),
      { recipes: RECIPES, queries: sized(200, 5), edits: sized(7, 1) },
    )) as { buildMs: number; longestTaskMs: number; searchP95: number; editMs: number };
  });
  const k = `${Math.round(RECIPES / 1000)}k`;
  console.log(`recipe_index_build_${k}: ${(result.buildMs / 1000).toFixed(2)} s`);
  console.log(`recipe_index_longest_task_${k}: ${result.longestTaskMs.toFixed(1)} ms`);
  console.log(`search_recipes_p95_${k}: ${result.searchP95.toFixed(2)} ms`);
  console.log(`recipe_edit_to_summary_${k}: ${result.editMs.toFixed(1)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
