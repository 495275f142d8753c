// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { decodeHtmlBytes } from "./charset.ts";
import { canonicalJson, EXTRACTION_FIXTURES, extractFixture, fixtureBytes } from "./web-extract.fixtures.ts";
import { extractRecipeWithSources } from "./web-extract.ts";
import { decodeHtmlEntities, elementLines, escapeHtmlText, parseHtmlDocument } from "./html-text.ts";
import { microdataProp } from "./microdata.ts";
import { instructionsToHtml, jsonLdCategories, jsonLdImageUrls, parseJsonLdScript, ratingOutOfTen } from "./jsonld.ts";
import { parseIsoDuration, pickRecipeYield, textOf } from "./values.ts";

describe("the fixture pages", () => {
  test.each(EXTRACTION_FIXTURES.map((fixture) => [fixture.name, fixture] as const))("%s", (_name, fixture) => {
    // Compared as JSON text, as the browser run compares its own.
    expect(canonicalJson(extractFixture(fixture))).toBe(canonicalJson(fixture.expected));
  });
});

test.each([
  ["PT1H30M", "1h 30m"],
  ["PT2H", "2 hours"],
  ["PT1H", "1 hour"],
  ["PT45M", "45 min"],
  ["PT90S", "2 min"],
  ["PT89S", "1 min"],
  ["PT0M", undefined],
  ["P1DT2H", "26 hours"],
  ["pt1.5h", "1h 30m"],
  ["P5M", "5 min"],
  ["P", undefined],
  ["20 minutes", "20 minutes"],
  ["PT1H30M ", "PT1H30M "],
  ["", undefined],
  [undefined, undefined],
])("duration %j reads as %j", (text, shown) => {
  expect(parseIsoDuration(text)).toBe(shown);
});

test.each([
  ["the longest of a list", ["4", "4 servings", "6 people"], "4 servings"],
  ["a number", 6, "6"],
  ["trimmed text", "  2 loaves ", "2 loaves"],
  ["an empty list", [], undefined],
  ["blank text", "   ", undefined],
  ["missing", undefined, undefined],
])("yield: %s", (_rule, value, servings) => {
  expect(pickRecipeYield(value)).toBe(servings);
});

test.each([
  ["4.6 of 5", { ratingValue: "4.6" }, 9],
  ["8 of 10", { ratingValue: 8, bestRating: 10 }, 8],
  ["text that is no number", { ratingValue: "great" }, 0],
  ["a best rating of 0", { ratingValue: 4, bestRating: 0 }, 0],
  ["9 of 5 held at 10", { ratingValue: 9, bestRating: 5 }, 10],
  ["below 0 held at 0", { ratingValue: -3 }, 0],
  ["a best rating that is text", { ratingValue: "3", bestRating: "4" }, 8],
  ["no value", { bestRating: 5 }, 0],
  ["missing", undefined, 0],
])("rating: %s", (_rule, aggregate, rating) => {
  expect(ratingOutOfTen(aggregate)).toBe(rating);
});

test.each([
  ["keywords as one text, split and trimmed", { keywords: "easy, weeknight ,  dinner" }, ["easy", "weeknight", "dinner"]],
  ["keywords as a list, each element whole", { keywords: ["easy", "a, b"] }, ["easy", "a, b"]],
  [
    "categories, then cuisines, then keywords; repeats listed once",
    { keywords: "Dinner, Thai,", recipeCuisine: "Thai", recipeCategory: ["Dinner", ""] },
    ["Dinner", "Thai"],
  ],
])("categories: %s", (_rule, node, categories) => {
  expect(jsonLdCategories(node)).toEqual(categories);
});

test.each([
  ["a text", "a.jpg", ["a.jpg"]],
  ["an object with a url", { url: "b.jpg" }, ["b.jpg"]],
  ["an object with an empty url", { url: "" }, []],
  ["a mixed list", ["a.jpg", { url: "b.jpg" }, { url: "" }, null, 3], ["a.jpg", "b.jpg"]],
  ["a number", 5, []],
])("images: %s", (_rule, image, urls) => {
  expect(jsonLdImageUrls(image)).toEqual(urls);
});

test.each([
  ["missing", undefined, ""],
  ["empty text", "", ""],
  ["an empty list", [], ""],
  ["one step object", { "@type": "HowToStep", text: "Stir" }, "<ol><li><p>Stir</p></li></ol>"],
  ["a list of blank steps", ["  ", { text: "" }], ""],
  ["a number", 3, ""],
  ["steps named only", [{ name: "Fold" }], "<ol><li><p>Fold</p></li></ol>"],
])("instructions: %s", (_rule, value, html) => {
  expect(instructionsToHtml(value)).toBe(html);
});

describe("the tier of each field", () => {
  test.each(EXTRACTION_FIXTURES.filter((fixture) => fixture.sources !== undefined).map((fixture) => [fixture.name, fixture] as const))(
    "%s",
    (_name, fixture) => {
      const { bytes, contentType } = fixtureBytes(fixture.page);
      expect(extractRecipeWithSources(decodeHtmlBytes(bytes, contentType)).sources).toEqual(fixture.sources);
    },
  );
});

test("a nested list where a step is expected keeps the JSON-LD recipe, its ingredients filled from the page", () => {
  const page = `<script type="application/ld+json">${JSON.stringify({ "@type": "Recipe", name: "X", recipeInstructions: [["Stir"]] })}</script><h1>Fallback</h1><ul><li>1 egg</li></ul>`;
  expect(extractRecipeWithSources(page)).toMatchObject({
    result: { success: true, source: "jsonld", data: { title: "X", ingredients: ["1 egg"], instructions: "<ol><li><p>Stir</p></li></ol>" } },
    sources: { title: "jsonld", ingredients: "heuristic", instructions: "jsonld" },
  });
});

test("a JSON-LD recipe that has every field is not completed from the page", () => {
  const node = {
    "@type": "Recipe",
    name: "Full",
    image: "a.jpg",
    prepTime: "PT1M",
    cookTime: "PT2M",
    totalTime: "PT3M",
    recipeYield: "2",
    recipeIngredient: ["1 egg"],
    recipeInstructions: "Boil.",
  };
  const page = `<script type="application/ld+json">${JSON.stringify(node)}</script><ul class="ingredients"><li>2 kg salt</li></ul>`;
  const { result, sources } = extractRecipeWithSources(page);
  expect(result).toMatchObject({ success: true, data: { ingredients: ["1 egg"] } });
  expect(new Set(Object.values(sources))).toEqual(new Set(["jsonld"]));
});

test.each([
  ["text", "a", "a"],
  ["a number", 4, "4"],
  ["a list, joined with line feeds, blanks and unreadable parts dropped", ["a", " ", { x: 1 }, ["b", "c"]], "a\nb\nc"],
  ["an object by its text first", { name: "n", text: "t" }, "t"],
  ["an object by its name", { name: "n" }, "n"],
  ["an object by its @value", { "@value": "v" }, "v"],
  ["an object without any", { url: "x" }, undefined],
  ["null", null, undefined],
])("text of %s", (_rule, value, text) => {
  expect(textOf(value)).toBe(text);
});

test.each([
  ["strict JSON", '{"a":1}', [{ a: 1 }]],
  ["a CDATA section in block comments", '/*<![CDATA[*/ {"a":1} /*]]>*/', [{ a: 1 }]],
  ["a list body", " [1, 2] ", [[1, 2]]],
  ["a raw form feed in a string", '{"a":"x\fy"}', [{ a: "x\fy" }]],
  ["an escaped quote before a raw line feed", '{"a":"say \\"hi\\"\nnow"}', [{ a: 'say "hi"\nnow' }]],
  ["objects separated by commas and junk, one broken", '{"a":1}, {"b":"}"} garbage {"c": } {"d":[1,]}', [{ a: 1 }, { b: "}" }, { d: [1] }]],
  ["escapes JSON lacks", String.raw`{"a":"Mum\'s \- best\\","b":"\u00e9"}`, [{ a: "Mum's - best\\", b: "é" }]],
  ["nothing that parses", "var x = 1", []],
  ["a semicolon but no object", ";", []],
])("JSON-LD script body: %s", (_rule, text, values) => {
  expect(parseJsonLdScript(text)).toEqual(values);
});

test.each([
  ["line breaks, blocks and list items split lines", "a<br>b<p>c</p>d<ul><li>e</li><li> </li></ul>", ["a", "b", "c", "d", "e"]],
  ["sibling elements are separate words, punctuation stays close", "<span>2 cups</span><span>flour</span><span>, sifted</span>", ["2 cups flour, sifted"]],
  ["styling inside a word stays glued", "1<sup>1</sup>/<sub>2</sub> cups <b>S</b>ugar", ["11/2 cups Sugar"]],
  ["runs of white space and no-break spaces collapse", "  1\u00a0\u00a0cup \n\t milk ", ["1 cup milk"]],
  ["scripts, styles, templates and buttons are left out", "salt<script>var a=1</script><style>p{}</style><template>x</template><button>Print</button>", ["salt"]],
  ["table rows are lines, their cells words", "<table><tr><td>200 g</td><td>flour</td></tr><tr><td>1</td><td>egg</td></tr></table>", ["200 g flour", "1 egg"]],
  ["entities are decoded once", "&amp;frac12; &frac12;", ["&frac12; ½"]],
])("element lines: %s", (_rule, html, lines) => {
  const root = parseHtmlDocument(`<div id="root">${html}</div>`).getElementById("root")!;
  expect(elementLines(root)).toEqual(lines);
});

test.each([
  ["text without an ampersand", "Fish <b>", "Fish <b>"],
  ["entities", "Fish &amp; chips &lt;3 &#233;", "Fish & chips <3 é"],
  ["tags dropped once decoding", "a &amp; <b>b</b>", "a & b"],
  ["empty", "", ""],
])("decoding %s", (_rule, text, decoded) => {
  expect(decodeHtmlEntities(text)).toBe(decoded);
});

test.each([
  ["named, decimal and hex references", "&frac12; cup &#233;t&#xE9; &amp;&quot;&apos;&nbsp;"],
  ["white space ahead of the text, written or referenced", " \t\n &#32;&#10;caf&eacute; "],
  ["a bare ampersand before a space", "Fish & chips &amp; peas"],
  ["a reference without its semicolon", "&amp cream &frac12"],
  ["a name the quick table lacks", "&hearts; &notin; &amp;"],
  ["a remapped and an invalid code point", "&#128; &#0; &#xD800; &#x110000;"],
  ["double encoding, decoded once", "&amp;frac12;"],
  ["a carriage return", "a\r\nb &amp; c"],
])("decoding %s gives what the HTML parser gives", (_rule, text) => {
  expect(decodeHtmlEntities(text)).toBe(parseHtmlDocument(text).body?.textContent ?? "");
});

test("escaping changes &, < and > in that order and leaves quotes", () => {
  expect(escapeHtmlText(`&lt; <a href="x">'`)).toBe(`&amp;lt; &lt;a href="x"&gt;'`);
});

test.each([
  ["content first, decoded", `<span itemprop="p" content="a &amp;amp; b" datetime="PT1M" src="x.png">text</span>`, "a & b"],
  ["an empty content gives way to datetime", `<time itemprop="p" content="" datetime="PT5M">5 minutes</time>`, "PT5M"],
  ["then src", `<img itemprop="p" src="/x.png">`, "/x.png"],
  ["then the trimmed text", `<span itemprop="p">  4 bowls </span>`, "4 bowls"],
  ["the item's own, not one of an item nested in it", `<div itemscope><span itemprop="p">inner</span></div><span itemprop="p">outer</span>`, "outer"],
  ["missing", `<span itemprop="q">x</span>`, undefined],
])("microdataProp: %s", (_rule, body, value) => {
  const root = parseHtmlDocument(`<div id="root">${body}</div>`).getElementById("root")!;
  expect(microdataProp(root, "p")).toBe(value);
});

describe("pages read as they were written", () => {
  const ld = (json: unknown) => `<script type="application/ld+json">${JSON.stringify(json)}</script>`;
  const recipePage = (head: string, body = "") => `<!doctype html><html><head><title>Site</title>${head}</head><body>${body}</body></html>`;
  const base = { "@context": "https://schema.org", "@type": "Recipe", recipeIngredient: ["2 eggs"] };
  const read = (html: string) => {
    const { result } = extractRecipeWithSources(html);
    if (!result.success) throw new Error(result.error);
    return result.data;
  };

  test.each([
    ["a step's entities are decoded once", [{ "@type": "HowToStep", text: "Fill &amp; bake at 180&deg;C." }], "<ol><li><p>Fill &amp; bake at 180°C.</p></li></ol>"],
    ["a step's markup stays markup", [{ "@type": "HowToStep", text: "<p>Beat the <strong>icing</strong>.</p>" }], "<ol><li><p>Beat the <strong>icing</strong>.</p></li></ol>"],
    ["inline markup in a step gets its paragraph", ["Whisk <em>gently</em> &amp; fold."], "<ol><li><p>Whisk <em>gently</em> &amp; fold.</p></li></ol>"],
    ["one text with entities, no tags", "Mix &amp; rest.\n\nBake &lt;20 min.", "<p>Mix &amp; rest.</p><p>Bake &lt;20 min.</p>"],
    [
      "a section inside a section keeps its steps",
      [{ "@type": "HowToSection", name: "Cake", itemListElement: [{ "@type": "HowToSection", name: "Batter", itemListElement: [{ "@type": "HowToStep", text: "Cream the butter." }] }, { "@type": "HowToStep", text: "Bake." }] }],
      "<h3>Cake</h3><h3>Batter</h3><ol><li><p>Cream the butter.</p></li></ol><ol><li><p>Bake.</p></li></ol>",
    ],
    [
      "a step made only of directions",
      [{ "@type": "HowToStep", itemListElement: [{ "@type": "HowToDirection", text: "Chop the onion." }, { "@type": "HowToTip", text: "Use a sharp knife." }] }, { "@type": "HowToStep", text: "Fry it." }],
      "<ol><li><p>Chop the onion.</p><p>Use a sharp knife.</p></li><li><p>Fry it.</p></li></ol>",
    ],
  ])("JSON-LD: %s", (_, recipeInstructions, method) => {
    expect(read(recipePage(ld({ ...base, name: "Cake", recipeInstructions }))).instructions).toBe(method);
  });

  test("JSON-LD: a list of names gives the first as the title", () => {
    expect(read(recipePage(ld({ ...base, name: ["Menemen", "Turkish scrambled eggs"] }))).title).toBe("Menemen");
  });

  test("microdata: the recipe's own name, not its author's that comes first", () => {
    const body = `<div itemscope itemtype="https://schema.org/Recipe">
      <div itemprop="author" itemscope itemtype="https://schema.org/Person"><span itemprop="name">Jane Doe</span> <span itemprop="description">Food writer</span></div>
      <h1 itemprop="name">Shakshuka</h1>
      <p itemprop="description">Eggs in spiced tomato sauce.</p>
      <div itemprop="aggregateRating" itemscope itemtype="https://schema.org/AggregateRating"><span itemprop="ratingValue">4</span></div>
      <ul><li itemprop="recipeIngredient">4 eggs</li><li itemprop="recipeIngredient">1 can tomatoes</li></ul>
    </div>`;
    expect(read(recipePage("", body))).toMatchObject({ title: "Shakshuka", description: "Eggs in spiced tomato sauce.", rating: 8, ingredients: ["4 eggs", "1 can tomatoes"] });
  });

  const nav = `<ul class="site-links"><li><a href="/">Home</a></li><li><a href="/recipes">Recipes</a></li><li><a href="/about">About us</a></li><li><a href="/contact">Contact</a></li></ul>`;
  test("heuristic: a plain numbered list of steps is the method of a page without structured data", () => {
    const body = `${nav}<h1>Weeknight dal</h1><p>A quick lentil dish.</p>
      <ul><li>1 cup red lentils</li><li>2 cloves garlic</li><li>1 tsp cumin</li></ul>
      <ol><li>Rinse the lentils until the water runs clear.</li><li>Simmer them with the garlic for twenty minutes.</li><li>Fry the cumin in oil and stir it through.</li></ol>`;
    const recipe = read(recipePage("", body));
    expect(recipe.ingredients).toEqual(["1 cup red lentils", "2 cloves garlic", "1 tsp cumin"]);
    expect(recipe.instructions).toBe("<ol><li><p>Rinse the lentils until the water runs clear.</p></li><li><p>Simmer them with the garlic for twenty minutes.</p></li><li><p>Fry the cumin in oil and stir it through.</p></li></ol>");
  });

  test("heuristic: ingredients without amounts after a navigation list still make the recipe", () => {
    const body = `${nav}<h1>Green salad</h1><p>Crisp and quick.</p><ul><li>Butter lettuce</li><li>Cucumber</li><li>Radishes</li><li>Olive oil</li><li>Flaky salt</li></ul>`;
    expect(read(recipePage("", body)).ingredients).toEqual(["Butter lettuce", "Cucumber", "Radishes", "Olive oil", "Flaky salt"]);
  });
});
