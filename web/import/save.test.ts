// @vitest-environment jsdom
import { expect, test } from "vitest";
import { appStoreWithWorker } from "../model/hooks-fixture.tsx";
import type { RecipeId } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";
import { settled, until } from "../store/client/quenli-fixture.ts";
import { err, NonEmptyString1000, ok } from "../store/core/index.ts";
import type { HostFetch } from "./fetch.ts";
import type { ImportOptions } from "./options.ts";
import { createRecipeFromScrape, saveRecipeImages, type SaveDeps } from "./save.ts";
import type { ScrapedRecipe } from "./scraped-recipe.ts";

const base: ScrapedRecipe = { title: "Soup", images: [], ingredients: [], instructions: "", categories: [], rating: 0 };

/** A fitting step that stands for the downscaler: the first encoding that fits, as a marked JPEG. */
const fit: SaveDeps["fit"] = async (source, fits) => {
  const dataUrl = `data:image/jpeg;base64,${btoa(source.slice(0, 60))}`;
  return fits(dataUrl) ? ok({ dataUrl }) : err({ type: "ImageTooLarge" });
};

function deps(options: Partial<ImportOptions> = {}, fetch: HostFetch = async () => new Response("", { status: 500 })): SaveDeps {
  return {
    fetch,
    fit,
    limits: { timeoutMs: 1_000, maxBytes: 1024 * 1024 },
    sanitizeMethod: (html) => `[clean]${html}`,
    options: () => ({ importRatings: true, trimRecipeName: false, ...options }),
  };
}

const rowsOf = (store: AppStore, recipeId: RecipeId) =>
  Promise.all([
    store.loadQuery(store.createQuery((db) => db.selectFrom("recipes").selectAll().where("id", "=", recipeId))),
    store.loadQuery(store.createQuery((db) => db.selectFrom("ingredients").select("item").where("recipeId", "=", recipeId).orderBy("item"))),
    store.loadQuery(store.createQuery((db) => db.selectFrom("recipeTags").select("tag").where("recipeId", "=", recipeId).orderBy("tag"))),
    store.loadQuery(
      store.createQuery((db) => db.selectFrom("images").select(["image", "sortOrder", "relation"]).where("relationId", "=", NonEmptyString1000.orThrow(recipeId)).orderBy("sortOrder")),
    ),
  ]);

test("every field reaches its column, lines and categories their rows, all in one batch", async () => {
  const { store, sentOfType } = appStoreWithWorker();
  const id = createRecipeFromScrape(
    store,
    {
      title: "Pho",
      description: "Broth",
      images: [],
      prepTime: "20 min",
      cookTime: "",
      totalTime: "3 hours",
      servings: "4",
      ingredients: ["1 kg bones", "", "x".repeat(1001), "star anise"],
      instructions: "<ol><li><p>Simmer</p></li></ol>",
      categories: ["Soup", "Vietnamese", "x".repeat(1001)],
      rating: 9,
    },
    "https://pho.example/r",
    deps(),
  );
  await settled(store);
  const [[recipe], lines, tags] = await rowsOf(store, id);
  expect(recipe).toMatchObject({
    title: "Pho",
    description: "Broth",
    method: "[clean]<ol><li><p>Simmer</p></li></ol>",
    rating: 9,
    url: "https://pho.example/r",
    prepTime: "20 min",
    cookTime: null,
    totalTime: "3 hours",
    servings: "4",
  });
  expect(lines.map((l) => l.item)).toEqual(["1 kg bones", "star anise"]);
  expect(tags.map((t) => t.tag)).toEqual(["Soup", "Vietnamese"]);
  const mutations = sentOfType("mutate");
  expect(mutations).toHaveLength(1);
  expect(mutations[0]!.changes.map((c) => c.table)).toEqual(["recipes", "ingredients", "ingredients", "recipeTags", "recipeTags"]);
});

test.each([
  ["an empty title", "", {}, "Imported Recipe"],
  ["a blank title", "   ", {}, "Imported Recipe"],
  ["trimmed when the option is on", "Lasagne Recipe", { trimRecipeName: true }, "Lasagne"],
  ["kept when the option is off", "Lasagne Recipe", {}, "Lasagne Recipe"],
])("title: %s", async (_rule, title, options, stored) => {
  const { store } = appStoreWithWorker();
  const id = createRecipeFromScrape(store, { ...base, title }, undefined, deps(options));
  const [[recipe]] = await rowsOf(store, id);
  expect(recipe?.title).toBe(stored);
  expect(recipe?.url).toBeNull();
});

test.each([
  ["the option on", { importRatings: true }, 7, 7],
  ["the option off", { importRatings: false }, 7, 0],
  ["over 10 from a hand-over", {}, 14, 10],
  ["not a number", {}, Number.NaN, 0],
])("rating with %s", async (_rule, options, given, stored) => {
  const { store } = appStoreWithWorker();
  const id = createRecipeFromScrape(store, { ...base, rating: given }, undefined, deps(options));
  const [[recipe]] = await rowsOf(store, id);
  expect(recipe?.rating).toBe(stored);
});

test.each([
  ["a title over 1000 characters", { title: "t".repeat(1001) }, /maximum length of 1000/],
  ["a description that is not text", { description: 5 as unknown as string }, /A value 5 is not a string/],
  ["a method over the write limit", { instructions: "m".repeat(700_000) }, /^Failed to create recipe$/],
])("%s throws before anything is queued", async (_rule, fields, message) => {
  const { store, sentOfType } = appStoreWithWorker();
  expect(() => createRecipeFromScrape(store, { ...base, ingredients: ["1 egg"], ...fields }, undefined, deps())).toThrow(message);
  await settled(store);
  expect(sentOfType("mutate")).toEqual([]);
});

test("pictures follow the recipe one by one at their positions; failures leave gaps", async () => {
  const { store, sentOfType } = appStoreWithWorker();
  const fetched: string[] = [];
  const fetch: HostFetch = async (url) => {
    fetched.push(url);
    if (url.endsWith("/2.jpg")) return new Response("missing", { status: 404 });
    return new Response(new Uint8Array([0xff, 0xd8, 0xff]), { headers: { "content-type": "image/jpeg" } });
  };
  const images = ["https://p.example/1.jpg", "https://p.example/2.jpg", "javascript:alert(1)", "data:image/png;base64,iVBORw0KGgo=", "https://p.example/5.jpg"];
  const id = createRecipeFromScrape(store, { ...base, images }, undefined, deps({}, fetch));
  await until(() => sentOfType("mutate").length === 4, "three picture writes");
  await settled(store);
  const [, , , pictures] = await rowsOf(store, id);
  expect(pictures.map((p) => p.sortOrder)).toEqual([0, 3, 4]);
  expect(pictures.every((p) => p.relation === "recipes" && p.image.startsWith("data:image/jpeg;base64,"))).toBe(true);
  // The first picture came from the fetched bytes, typed by the response.
  expect(atob(pictures[0]!.image.split(",")[1]!)).toBe("data:image/jpeg;base64,/9j/");
  expect(fetched).toEqual(["https://p.example/1.jpg", "https://p.example/2.jpg", "https://p.example/5.jpg"]);
  expect(sentOfType("mutate").map((m) => m.changes.map((c) => c.table).join())).toEqual(["recipes", "images", "images", "images"]);
});

test("a picture whose row never fits the write limit is left out, and the next one is stored", async () => {
  const { store } = appStoreWithWorker();
  const id = "r1" as RecipeId;
  const huge = `data:image/png;base64,${"A".repeat(700_000)}`;
  const tooLarge: SaveDeps["fit"] = async (source, fits) => (fits(source) ? ok({ dataUrl: source }) : err({ type: "ImageTooLarge" }));
  await saveRecipeImages(store, id, [huge, "data:image/png;base64,AAAA"], { ...deps(), fit: tooLarge });
  await settled(store);
  const [, , , pictures] = await rowsOf(store, id);
  expect(pictures.map((p) => [p.sortOrder, p.image])).toEqual([[1, "data:image/png;base64,AAAA"]]);
});
