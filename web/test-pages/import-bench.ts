// Exposes `importBench(count)`: a generated export archive imported into the
// page's real store on the private file system by the real worker, with the
// page's recipe index running; the rate and the page's longest task.
import { gzipSync, strToU8, zipSync, type Zippable } from "fflate";
import { appStore } from "../ui/app/store.ts";
import { fileImportDeps } from "../ui/import/file-import-deps.ts";
import { recipeIndex } from "../ui/app/recipe-index.ts";
import { importRecipeFile, yieldToPage } from "../import/index.ts";

function archive(count: number): Uint8Array {
  const files: Zippable = {};
  for (let i = 0; i < count; i++) {
    const recipe = {
      uid: `U${i}`,
      name: `Generated recipe ${i}`,
      directions: Array.from({ length: 5 }, (_, s) => `Step ${s + 1}: stir the pot for ${s + 2} minutes.`).join("\n"),
      rating: (i % 5) + 1,
      ingredients: Array.from({ length: 12 }, (_, l) => `${l + 1} cups ingredient ${l} of ${i}`).join("\n"),
      categories: ["Dinner", `Group ${i % 10}`, "Quick"],
      prep_time: "10 mins",
      cook_time: "20 mins",
      servings: "4",
      source_url: `https://example.org/r/${i}`,
    };
    files[`Recipe ${i}.paprikarecipe`] = [gzipSync(strToU8(JSON.stringify(recipe))), { level: 0 }];
  }
  return zipSync(files);
}

/** The longest gap between turns of the page's event loop while `run` goes on. */
async function longestTask<T>(run: () => Promise<T>): Promise<{ value: T; longest: number }> {
  const channel = new MessageChannel();
  let last = performance.now();
  let longest = 0;
  let going = true;
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (going) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  const value = await run();
  going = false;
  return { value, longest };
}

Object.assign(window, {
  async importBench(count: number, withIndex = true) {
    if (withIndex) await recipeIndex.startRecipeIndexing();
    const bytes = archive(count);
    let pausedMs = 0;
    const timedPause = async () => {
      const from = performance.now();
      await yieldToPage();
      pausedMs += performance.now() - from;
    };
    const start = performance.now();
    const { value: result, longest } = await longestTask(() =>
      importRecipeFile({ name: "bench.paprikarecipes", arrayBuffer: bytes.buffer as ArrayBuffer }, {}, { ...fileImportDeps(appStore), pause: timedPause }),
    );
    const answeredMs = performance.now() - start;
    // done when the recipe index holds every recipe
    while (withIndex && recipeIndex.getAllRecipeSummaries().length < count) {
      await recipeIndex.settled();
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    const ms = performance.now() - start;
    return { result, ms, longest, answeredMs, pausedMs };
  },
});
document.title = "ready";
