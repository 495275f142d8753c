import { describe, expect, test } from "vitest";
import type { RecipeSummary } from "../../model/recipe-search.ts";
import { asCollectionId, asRecipeId } from "../../model/schema.ts";
import {
  buildAutoMagazines,
  buildSmartCriteria,
  collectionFromRow,
  cardCriteria,
  keepSameList,
  keepSameMagazines,
  parseTimeMinutes,
  recipeMinutes,
  smartMagazineRecipes,
} from "./magazine-rules.ts";

let next = 0;
/** A summary with only what a case needs; titles default to a neutral word no season matches. */
const recipe = (fields: Partial<Omit<RecipeSummary, "id">> = {}): RecipeSummary => ({
  id: asRecipeId(`r${next++}`),
  title: "Dish",
  rating: 0,
  tags: [],
  ingredients: [],
  images: [],
  ...fields,
});
const titles = (list: readonly RecipeSummary[]) => list.map((r) => r.title);

describe("parseTimeMinutes", () => {
  test.each([
    ["only the first time counts", "1 hour 30 min", 60],
    ["the web import's short form has no time", "1h 30m", null],
    ["hrs are hours", "2 hrs", 120],
    ["minutes", "45 minutes", 45],
    ["a range gives its second number, the first with a unit", "15-20 minutes", 20],
    ["case is ignored", "1 HOUR", 60],
    ["a blank between number and unit is optional", "25min", 25],
    ["empty", "", null],
    ["missing", undefined, null],
    ["no unit", "45", null],
  ])("%s: %j", (_rule, text, minutes) => {
    expect(parseTimeMinutes(text)).toBe(minutes);
  });

  test("a total time of 0 falls through to the cook time", () => {
    expect(recipeMinutes(recipe({ totalTime: "0 minutes", cookTime: "40 minutes" }))).toBe(40);
    expect(recipeMinutes(recipe({ totalTime: "1h 30m", cookTime: "2 hrs" }))).toBe(120);
    expect(recipeMinutes(recipe({ prepTime: "10 min" }))).toBeNull();
  });
});

describe("smart matching", () => {
  test("a 30-minute limit keeps 25 min, no time and an unreadable time, drops 45 minutes", () => {
    const book = [
      recipe({ title: "a", totalTime: "25 min" }),
      recipe({ title: "b" }),
      recipe({ title: "c", totalTime: "1h 30m" }),
      recipe({ title: "d", totalTime: "45 minutes" }),
      recipe({ title: "e", totalTime: "0 min", cookTime: "40 min" }),
    ];
    expect(titles(smartMagazineRecipes(book, { maxTotalTime: "30 mins" }))).toEqual(["a", "b", "c"]);
  });

  test("the query looks in the title, tags and lines, not in the method, ignoring case", () => {
    const book = [
      recipe({ title: "Lemon Tart" }),
      recipe({ title: "t", tags: ["LEMONY"] }),
      recipe({ title: "l", ingredients: ["1 lemon"] }),
      recipe({ title: "m", method: "<p>squeeze a lemon</p>" }),
    ];
    expect(titles(smartMagazineRecipes(book, { query: "Lemon" }))).toEqual(["Lemon Tart", "t", "l"]);
  });

  test("tags match ignoring case, any one of them; rating is a lower bound; criteria combine", () => {
    const book = [
      recipe({ title: "a", tags: ["Dinner"], rating: 8 }),
      recipe({ title: "b", tags: ["quick"], rating: 6 }),
      recipe({ title: "c", tags: ["Lunch"], rating: 9 }),
      recipe({ title: "d", tags: ["dinner"], rating: 7, totalTime: "2 hours" }),
    ];
    expect(titles(smartMagazineRecipes(book, { tags: ["dinner", "QUICK"] }))).toEqual(["a", "b", "d"]);
    expect(titles(smartMagazineRecipes(book, { minRating: 7 }))).toEqual(["a", "c", "d"]);
    expect(titles(smartMagazineRecipes(book, { tags: ["dinner"], minRating: 7, maxTotalTime: "60 mins" }))).toEqual(["a"]);
  });

  test("remembered verdicts give the same matches, and a replaced summary is judged afresh", () => {
    const book = [recipe({ title: "soup" }), recipe({ title: "bread" })];
    const remembered = new WeakMap<RecipeSummary, boolean>();
    expect(titles(smartMagazineRecipes(book, { query: "soup" }, remembered))).toEqual(["soup"]);
    const edited = [book[0]!, { ...book[1]!, title: "bread soup" }];
    expect(titles(smartMagazineRecipes(edited, { query: "soup" }, remembered))).toEqual(["soup", "bread soup"]);
  });

  test("no criteria match every recipe in summary order; null criteria match none", () => {
    const book = [recipe({ title: "z" }), recipe({ title: "a" })];
    expect(titles(smartMagazineRecipes(book, {}))).toEqual(["z", "a"]);
    expect(smartMagazineRecipes(book, null)).toEqual([]);
  });
});

describe("stored criteria", () => {
  test("keys appear only when set, in stored order", () => {
    expect(JSON.stringify(buildSmartCriteria({ query: "  soup ", tags: [], minRating: 0, maxTime: "any" }))).toBe('{"query":"soup"}');
    expect(JSON.stringify(buildSmartCriteria({ query: "x", tags: ["b", "a"], minRating: 7, maxTime: "30" }))).toBe(
      '{"query":"x","tags":["b","a"],"minRating":7,"maxTotalTime":"30 mins"}',
    );
    expect(buildSmartCriteria({ query: "  ", tags: ["a"], minRating: 0, maxTime: "any" })).toEqual({ tags: ["a"] });
  });

  const row = (smartCriteria: string | null) => ({ id: asCollectionId("c1"), name: "Mag", description: null, isSmart: 1, smartCriteria });
  const book = [recipe({ title: "soup", rating: 5 }), recipe({ title: "bread", rating: 9 })];

  test.each<[string, string | null, string[]]>([
    ["no criteria match every recipe", null, ["soup", "bread"]],
    ["an empty text is no criteria", "", ["soup", "bread"]],
    ["bad JSON matches nothing", "{query: soup", []],
    ["a JSON list matches nothing", '["soup"]', []],
    ["JSON null matches nothing", "null", []],
    ["a text matches nothing", '"soup"', []],
    ["a key of the wrong type is ignored", '{"query": 3, "minRating": 6}', ["bread"]],
    ["tags that are not text are dropped", '{"tags": [1, "x"]}', []],
    ["tags not in a list are ignored", '{"tags": "soup"}', ["soup", "bread"]],
  ])("%s", (_rule, text, expected) => {
    const collection = collectionFromRow(row(text));
    expect(() => smartMagazineRecipes(book, cardCriteria(collection))).not.toThrow();
    expect(titles(smartMagazineRecipes(book, cardCriteria(collection)))).toEqual(expected);
  });

  test("a row reads as a collection: description absent when null, smart when 1", () => {
    expect(collectionFromRow({ ...row('{"query":"a"}'), description: "d", isSmart: 0 })).toEqual({
      id: "c1",
      name: "Mag",
      description: "d",
      isSmart: false,
      smartCriteria: { query: "a" },
    });
    expect(collectionFromRow(row(null))).toEqual({ id: "c1", name: "Mag", isSmart: true });
  });
});

describe("generated magazines", () => {
  const ids = (list: ReturnType<typeof buildAutoMagazines>) => list.map((m) => m.id);

  test("two recipes give none; three give at least Recently Added", () => {
    expect(buildAutoMagazines([recipe(), recipe()])).toEqual([]);
    expect(ids(buildAutoMagazines([recipe(), recipe(), recipe()]))).toEqual(["auto_recent"]);
  });

  test("every kind, in display order", () => {
    const book = [
      ...[9, 7, 8].map((rating) => recipe({ title: `r${rating}`, rating })),
      ...["asparagus", "peanut", "lamb"].map((line) => recipe({ ingredients: [line] })),
      ...[10, 20, 30].map((m) => recipe({ prepTime: `${m} min` })),
      ...["90 min", "2 hours", "3 hrs"].map((t) => recipe({ cookTime: t })),
      ...[1, 2, 3].map(() => recipe({ tags: ["Weeknight Meals"] })),
      ...[5, 6, 6.5].map((rating) => recipe({ rating })),
    ];
    const list = buildAutoMagazines(book);
    expect(ids(list)).toEqual(["auto_top_rated", "auto_spring", "auto_quick", "auto_weekend", "auto_tag_weeknight_meals", "auto_hidden_gems", "auto_recent"]);
    expect(titles(list[0]!.recipes)).toEqual(["r9", "r8", "r7"]);
    expect(list[4]).toMatchObject({ name: "Weeknight Meals", description: "3 delicious weeknight meals recipes" });
    expect(list[5]!.recipes.map((r) => r.rating)).toEqual([5, 6, 6.5]);
  });

  test("a seasonal keyword tag makes no tag magazine; tags differing in case are two groups", () => {
    const book = [
      ...[1, 2, 3, 4].map(() => recipe({ tags: ["Salad"] })),
      ...[1, 2, 3].map(() => recipe({ tags: ["Dinner"] })),
      ...[1, 2, 3].map(() => recipe({ tags: ["dinner"] })),
    ];
    const tagMagazines = buildAutoMagazines(book).filter((m) => m.id.startsWith("auto_tag_"));
    expect(tagMagazines.map((m) => [m.id, m.name])).toEqual([
      ["auto_tag_dinner", "Dinner"],
      ["auto_tag_dinner", "dinner"],
    ]);
  });

  test("seven tag groups give six, largest first, ties by first appearance, the last dropped", () => {
    const sizes = [3, 5, 3, 4, 3, 6, 3];
    const book = sizes.flatMap((size, g) => Array.from({ length: size }, () => recipe({ tags: [`g${g}`] })));
    const names = buildAutoMagazines(book)
      .filter((m) => m.id.startsWith("auto_tag_"))
      .map((m) => m.name);
    expect(names).toEqual(["g5", "g1", "g3", "g0", "g2", "g4"]);
  });

  test("a recipe with a tag twice counts once in its group", () => {
    const book = [recipe({ tags: ["x", "x"] }), recipe({ tags: ["x"] }), recipe()];
    expect(ids(buildAutoMagazines(book))).toEqual(["auto_recent"]);
  });

  test("gems are rated 5 to under 7, at most 12; 7 is top rated, not a gem", () => {
    const book = [recipe({ rating: 7 }), ...Array.from({ length: 14 }, (_, i) => recipe({ title: `g${i}`, rating: 5 }))];
    const gems = buildAutoMagazines(book).find((m) => m.id === "auto_hidden_gems")!;
    expect(titles(gems.recipes)).toEqual(Array.from({ length: 12 }, (_, i) => `g${i}`));
  });

  test("Recently Added lists the newest first, at most 12, recipes without a time last", () => {
    const book = [
      recipe({ title: "none" }),
      ...Array.from({ length: 13 }, (_, i) => recipe({ title: `d${i}`, createdAt: `2026-01-${String(i + 10).padStart(2, "0")}T00:00:00.000Z` })),
    ];
    const recent = buildAutoMagazines(book).at(-1)!;
    expect(titles(recent.recipes)).toEqual(["d12", "d11", "d10", "d9", "d8", "d7", "d6", "d5", "d4", "d3", "d2", "d1"]);
    expect(titles(buildAutoMagazines(book.slice(0, 3)).at(-1)!.recipes)).toEqual(["d1", "d0", "none"]);
  });

  test("the weekend magazine does not read the preparation time", () => {
    const book = [recipe({ prepTime: "100 min" }), recipe({ prepTime: "100 min" }), recipe({ prepTime: "100 min" })];
    expect(ids(buildAutoMagazines(book))).toEqual(["auto_recent"]);
  });
});

describe("unchanged re-reads", () => {
  test("the same items give the same array; a replaced item a new one", () => {
    const a = recipe();
    const b = recipe();
    const previous = [a, b];
    expect(keepSameList(previous, [a, b])).toBe(previous);
    expect(keepSameList(previous, [a, recipe()])).not.toBe(previous);
    expect(keepSameList(previous, [a])).not.toBe(previous);
  });

  test("a generated list read again from the same summaries is the same list; a change keeps the untouched magazines", () => {
    const book = Array.from({ length: 5 }, (_, i) => recipe({ tags: ["Dinner"], rating: 8, createdAt: `2026-01-0${i + 1}` }));
    const first = buildAutoMagazines(book);
    expect(keepSameMagazines(first, buildAutoMagazines(book))).toBe(first);
    const changed = [...book.slice(0, 4), { ...book[4]!, tags: ["Lunch"] }];
    const second = keepSameMagazines(first, buildAutoMagazines(changed));
    expect(second).not.toBe(first);
    expect(second.find((m) => m.id === "auto_tag_dinner")!.recipes).toHaveLength(4);
  });
});
