// @vitest-environment jsdom
// An imported recipe's lines and tags read back in the file's order, though
// every row of a recipe is written in one batch, in one millisecond.
import { expect, test } from "vitest";
import { appStoreWithWorker } from "../model/hooks-fixture.tsx";
import { loadRecipe } from "../model/recipes.ts";
import type { RecipeId } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";
import { settled } from "../store/client/quenli-fixture.ts";
import { ok } from "../store/core/index.ts";
import { mapPaprikaRecipe } from "./extract.ts";
import { prepareImportedRecipe, queuePreparedRecipe } from "./insert.ts";
import { createRecipeFromScrape } from "./save.ts";

// In no order the database could fall back on: not by text, length or case.
const lines = [
  "2 ½ cups all-purpose flour",
  "1 tsp salt",
  "Zest of 1 lemon",
  "¾ cup cold butter, cubed",
  "3 tbsp ice water",
  "1 œuf battu",
  "200 g crème fraîche",
  "A pinch of nutmeg",
  "4 large eggs",
  "1/2 cup sugar",
  "10 g yeast",
  "Jalapeño, sliced",
  "1 cup milk",
  "Butter for the pan",
  "2 tbsp honey",
];
const categories = ["Weeknight", "baking", "Éte", "dessert"];

const imports: [string, (store: AppStore) => Promise<RecipeId | null>][] = [
  [
    "a Paprika file entry, lines with a heading and CR LF",
    async (store) => {
      const text = ["**For the dough**", ...lines.slice(0, 8), "", "**Filling**", ...lines.slice(8)].join("\r\n");
      const mapped = mapPaprikaRecipe({ name: "Tart", directions: "Bake.", ingredients: text, categories, rating: 4 }, "Tart.paprikarecipe");
      if (!mapped.ok) throw new Error(mapped.reason);
      const prepared = prepareImportedRecipe(mapped.recipe, { importRatings: true, trimRecipeName: false }, { store, sanitize: (html: string) => html });
      return prepared.ok ? queuePreparedRecipe(store, prepared.prepared) : null;
    },
  ],
  [
    "a web page",
    async (store) =>
      createRecipeFromScrape(store, { title: "Tart", images: [], ingredients: lines, instructions: "<p>Bake.</p>", categories, rating: 0 }, "https://example.com/tart", {
        fetch: async () => new Response("", { status: 500 }),
        fit: async (source) => ok({ dataUrl: source }),
        limits: { timeoutMs: 1_000, maxBytes: 1024 },
        sanitizeMethod: (html) => html,
        options: () => ({ importRatings: true, trimRecipeName: false }),
      }),
  ],
];

test.each(imports)("lines and tags of %s keep the file's order", async (_source, run) => {
  const { store } = appStoreWithWorker();
  const id = await run(store);
  await settled(store);
  const recipe = await loadRecipe(store, id!);
  expect(recipe?.ingredients.map((line) => line.item)).toEqual(lines);
  expect(recipe?.tags.map((tag) => tag.tag)).toEqual(categories);
});
