import { describe, expect, test } from "vitest";
import { htmlText } from "./html-text.ts";
import { createRecipeSearch, type RecipeIndexRow } from "./recipe-search.ts";
import { indexRow } from "./recipe-row.fixture.ts";
import type { RecipeId } from "./schema.ts";

const row = indexRow;

const searchWith = (...rows: RecipeIndexRow[]) => {
  const search = createRecipeSearch();
  rows.forEach(search.put);
  return search;
};
const titles = (list: ReadonlyArray<{ title: string }>) => list.map((s) => s.title);

describe("text encoding", () => {
  test.each([
    ["accents and case", "Crème brûlée", "creme"],
    ["a doubled letter", "Spaghetti", "spagheti"],
    ["b and p", "Bread", "pread"],
    ["v and f", "Vinegar", "finegar"],
    ["w and f", "Waffle", "faffle"],
    ["c and k", "Cake", "kake"],
    ["z and s", "Pizza", "pisa"],
    ["x and s", "Mix", "mis"],
    ["d and t", "Dough", "tough"],
    ["n and m", "Naan", "maam"],
    ["g, j and q", "Jam", "gam"],
    ["i and y", "Syrup", "sirop"],
    ["u and o", "Crumble", "cromble"],
    ["a part of a word", "Spaghetti", "ghet"],
    ["a digit group", "Batch 1234567", "456"],
  ])("%s: %j is found by %j", (_, title, query) => {
    const search = searchWith(row({ title }), row({ title: "Lemon" }));
    expect(titles(search.searchRecipes({ query }))).toEqual([title]);
  });

  test("a word over 1024 characters is not indexed; a shorter one is", () => {
    const long = "ab".repeat(513);
    const short = "ab".repeat(512);
    const search = searchWith(row({ title: "Long", method: `<p>${long}</p>` }), row({ title: "Short", method: `<p>${short}</p>` }));
    expect(titles(search.searchRecipes({ query: "ababab" }))).toEqual(["Short"]);
  });
});

describe("searchRecipes", () => {
  test("suggest on returns recipes matching some words; off, only those matching all", () => {
    const search = searchWith(row({ title: "Tomato soup" }), row({ title: "Tomato salad" }), row({ title: "Bean stew" }));
    expect(titles(search.searchRecipes({ query: "tomato soup", suggest: false }))).toEqual(["Tomato soup"]);
    expect(titles(search.searchRecipes({ query: "tomato soup" }))).toEqual(["Tomato salad", "Tomato soup"]);
  });

  test("more hits than the limit in one field: the most relevant ones, then by title", () => {
    // "ginger" is the first word of 40 titles and the third of 40 others: the first 40 rank higher.
    const early = Array.from({ length: 40 }, (_, i) => row({ title: `Ginger cake ${String(i).padStart(2, "0")}` }));
    const late = Array.from({ length: 40 }, (_, i) => row({ title: `A plain ginger ${String(i).padStart(2, "0")}` }));
    const search = searchWith(...late, ...early);
    const found = titles(search.searchRecipes({ query: "ginger", limit: 50 }));
    expect(found).toHaveLength(50);
    expect(found.slice(0, 10).every((t) => t.startsWith("A plain"))).toBe(true);
    expect(found.filter((t) => t.startsWith("Ginger"))).toHaveLength(40);
    expect(found).toEqual([...found].sort(new Intl.Collator().compare));
  });

  test("a blank query lists every summary by title, up to the limit", () => {
    const search = searchWith(row({ title: "b" }), row({ title: "C" }), row({ title: "a" }), row({ title: "é" }));
    expect(titles(search.searchRecipes({ query: "  " }))).toEqual(["a", "b", "C", "é"]);
    expect(titles(search.searchRecipes({ query: "", limit: 2 }))).toEqual(["a", "b"]);
  });

  test("tags ignore case, the minimum rating holds", () => {
    const search = searchWith(
      row({ title: "Loud", tagList: ["SOUP"], rating: 8 }),
      row({ title: "Quiet", tagList: ["soup"], rating: 3 }),
      row({ title: "Other", tagList: ["stew"], rating: 9 }),
    );
    expect(titles(search.searchRecipes({ query: "", tags: ["soup"] }))).toEqual(["Loud", "Quiet"]);
    expect(titles(search.searchRecipes({ query: "", tags: ["Soup"], minRating: 5 }))).toEqual(["Loud"]);
  });

  test("hits without a summary are left out", () => {
    const search = searchWith(row({ id: "gone", title: "Pear tart" }), row({ title: "Pear jam" }));
    search.remove("gone" as RecipeId);
    expect(titles(search.searchRecipes({ query: "pear" }))).toEqual(["Pear jam"]);
  });
});

describe("searchRecipeIndex", () => {
  const search = searchWith(
    row({ id: "loud", title: "Loud soup", tagList: ["SOUP", "hot"] }),
    row({ id: "quiet", title: "Quiet soup", tagList: ["soup", "hot"] }),
    row({ id: "stew", title: "Stew", method: "<p>like a soup</p>", tagList: ["hot"] }),
  );

  test.each([
    ["merged, in field order", { query: "soup" }, ["loud:title,tags", "quiet:title,tags", "stew:method"]],
    ["exact tags only", { query: "soup", tags: ["soup"] }, ["quiet:title,tags"]],
    ["a tagged hit in one field is kept when another field has none", { query: "like", tags: ["hot"] }, ["stew:method"]],
    ["an unknown tag empties it", { query: "soup", tags: ["hot", "cold"] }, []],
    ["every word is required", { query: "loud soup" }, ["loud:title"]],
    ["a blank query lists per tag, with repeats", { query: "", tags: ["SOUP", "hot"] }, ["loud:tags", "loud:tags", "quiet:tags", "stew:tags"]],
    ["a blank query without tags finds nothing", { query: " " }, []],
  ])("%s", (_, options, expected) => {
    expect(search.searchRecipeIndex(options).map((h) => `${h.id}:${h.fields.join(",")}`)).toEqual(expected);
  });
});

test("getAllTags sorts by code units, a tag differing only in case once; suggestions keep the blank and need a word", () => {
  const search = searchWith(
    row({ title: "Apple soup", tagList: ["apple", "Zest", "soup", "Épices"] }),
    row({ title: "Bisque", tagList: ["Soup", "apple", "épices"] }),
  );
  expect(search.getAllTags()).toEqual(["Soup", "Zest", "apple", "Épices"]);
  expect(search.getSearchSuggestions(" so")).toEqual({ titles: ["Apple soup"], tags: [] });
  expect(search.getSearchSuggestions("SO")).toEqual({ titles: ["Apple soup"], tags: ["Soup"] });
  expect(search.getSearchSuggestions("   ")).toEqual({ titles: [], tags: [] });
  expect(search.getSearchSuggestions("p", 1)).toEqual({ titles: ["Apple soup"], tags: ["Soup"] });
});

test("map order: a replaced entry keeps its place, a returning id goes last", () => {
  const search = searchWith(row({ id: "a", title: "A" }), row({ id: "b", title: "B" }), row({ id: "c", title: "C" }));
  search.put(row({ id: "a", title: "A2" }));
  search.remove("b" as RecipeId);
  search.put(row({ id: "b", title: "B2" }));
  expect(titles(search.getAllRecipeSummaries())).toEqual(["A2", "C", "B2"]);
  expect(search.getAllTags()).toEqual([]);
});

describe("method text", () => {
  test("markup is not indexed, its words are", () => {
    const search = searchWith(row({ title: "Tart", method: "<p><strong>Mix</strong> &amp; bake</p><ul><li>cool</li></ul>" }));
    for (const query of ["mix", "bake", "cool"]) expect(titles(search.searchRecipes({ query }))).toEqual(["Tart"]);
    for (const query of ["strong", "amp", "li"]) expect(search.searchRecipes({ query })).toEqual([]);
    expect(search.getRecipeSummary(search.getAllRecipeSummaries()[0]!.id)?.method).toContain("<strong>");
  });

  test.each([
    ["inline tags join, block tags separate", "<p>Mi<em>x</em></p><p>well</p>", " Mix  well "],
    ["entities", "a &lt;b&gt; &#233;&#xE9; &frac12; &bogus;", "a <b> éé ½ &bogus;"],
    ["scripts, styles and comments hold no words", "<script>alert(1)</script><style>p{}</style><!-- x -->ok", "   ok"],
    ["attributes with a > inside", '<a title="a>b">link</a>', "link"],
    ["a bare < stays", "1 < 2", "1 < 2"],
  ])("%s", (_, html, text) => {
    expect(htmlText(html)).toBe(text);
  });
});
