// Small hand-written pages and what extraction must make of each. The same
// table runs in Node (jsdom's parser) and in Chromium (the browser's parser),
// and the benchmark reads it too.

import { decodeHtmlBytes } from "./charset.ts";
import { extractRecipeFromHtml } from "./web-extract.ts";
import type { ExtractionResult } from "./scraped-recipe.ts";

export type ExtractionFixture = {
  readonly name: string;
  /** The page as text, or as bytes with the response's Content-Type. */
  readonly page: string | { readonly latin1: string; readonly contentType: string | null };
  readonly expected: ExtractionResult;
};

const ld = (value: unknown) => `<script type="application/ld+json">${JSON.stringify(value)}</script>`;
const page = (head: string, body = "") => `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>${body}</body></html>`;

const recipe = (fields: Record<string, unknown>) => ({ "@context": "https://schema.org", "@type": "Recipe", ...fields });

const empty = { images: [], ingredients: [], instructions: "", categories: [], rating: 0 } as const;

export const EXTRACTION_FIXTURES: readonly ExtractionFixture[] = [
  {
    name: "JSON-LD: an organisation first, then a @graph holding a web page and the recipe",
    page: page(
      ld({ "@context": "https://schema.org", "@type": "Organization", name: "Good Food Inc" }) +
        ld({
          "@context": "https://schema.org",
          "@graph": [
            { "@type": "WebPage", name: "Lemon tart | Good Food" },
            recipe({
              name: "Lemon Tart &amp; Cream",
              description: "Sharp &quot;and&quot; sweet",
              image: [{ "@type": "ImageObject", url: "https://img.example/tart.jpg" }, "/tart-2.jpg", { "@type": "ImageObject" }, 7],
              prepTime: "PT1H30M",
              cookTime: "PT45M",
              totalTime: "P1DT2H",
              recipeYield: ["4", "4 servings"],
              recipeIngredient: ["200 g flour", "3 lemons &frac12; zested"],
              recipeInstructions: [
                { "@type": "HowToStep", text: " Make the pastry. " },
                { "@type": "HowToStep", name: "Bake <blind>" },
                { "@type": "HowToStep", text: "  " },
              ],
              recipeCategory: "Dessert",
              recipeCuisine: ["French", "Dessert"],
              keywords: "easy, weeknight ,  dinner,French",
              aggregateRating: { "@type": "AggregateRating", ratingValue: "4.6", ratingCount: 31 },
            }),
          ],
        }),
      "<h1>Not this heading</h1>",
    ),
    expected: {
      success: true,
      source: "jsonld",
      data: {
        title: "Lemon Tart & Cream",
        description: 'Sharp "and" sweet',
        images: ["https://img.example/tart.jpg", "/tart-2.jpg"],
        prepTime: "1h 30m",
        cookTime: "45 min",
        totalTime: "26 hours",
        servings: "4 servings",
        ingredients: ["200 g flour", "3 lemons ½ zested"],
        instructions: "<ol><li><p>Make the pastry.</p></li><li><p>Bake &lt;blind&gt;</p></li></ol>",
        categories: ["Dessert", "French", "easy", "weeknight", "dinner"],
        rating: 9,
      },
    },
  },
  {
    name: "JSON-LD: @type as a list, nested sections named and unnamed, steps as objects and texts",
    page: page(
      '<script type="application/ld+json">{ not json </script>' +
        ld([
          { "@type": "BreadcrumbList" },
          {
            "@type": ["NewsArticle", "Recipe"],
            name: "Country Loaf",
            image: { url: "https://img.example/loaf.jpg" },
            performTime: "PT2H",
            recipeYield: 2,
            recipeIngredient: "500 g flour",
            recipeInstructions: [
              {
                "@type": "HowToSection",
                name: "For the dough",
                itemListElement: [{ "@type": "HowToStep", text: "Mix & knead" }, "Rest 1 hour"],
              },
              { "@type": "HowToSection", itemListElement: { "@type": "HowToStep", text: "Shape" } },
              "Bake 40 minutes",
              { "@type": "HowToStep", text: "Cool" },
              { "@type": "HowToTip", text: "Not a step" },
            ],
            keywords: ["bread", "weekend, slow"],
            aggregateRating: { ratingValue: 8, bestRating: 10 },
          },
        ]),
    ),
    expected: {
      success: true,
      source: "jsonld",
      data: {
        title: "Country Loaf",
        images: ["https://img.example/loaf.jpg"],
        prepTime: "2 hours",
        servings: "2",
        ingredients: ["500 g flour"],
        instructions:
          "<h3>For the dough</h3><ol><li><p>Mix &amp; knead</p></li><li><p>Rest 1 hour</p></li></ol>" +
          "<ol><li><p>Shape</p></li></ol><ol><li><p>Bake 40 minutes</p></li></ol><ol><li><p>Cool</p></li></ol>",
        categories: ["bread", "weekend, slow"],
        rating: 8,
      },
    },
  },
  {
    name: "JSON-LD: one instruction text with blank lines and &<> becomes escaped paragraphs; no name, odd durations",
    page: page(
      ld(
        recipe({
          recipeInstructions: "  Heat the pan & oil.\n\n\n  \nAdd <2 eggs> if > 1 person.\r\nServe.  ",
          prepTime: "20 minutes",
          cookTime: "PT0M",
          totalTime: "PT90S",
          recipeYield: [],
          aggregateRating: { ratingValue: "great" },
        }),
      ),
    ),
    expected: {
      success: true,
      source: "jsonld",
      data: {
        ...empty,
        title: "Untitled Recipe",
        prepTime: "20 minutes",
        totalTime: "2 min",
        instructions: "<p>Heat the pan &amp; oil.</p><p>Add &lt;2 eggs&gt; if &gt; 1 person.</p><p>Serve.</p>",
      },
    },
  },
  {
    name: "JSON-LD: instructions holding a tag are kept as written; a best rating of 0 gives none",
    page: page(
      ld(recipe({ name: "Toast", recipeInstructions: " <p>Toast the <b>bread</b>.</p> ", aggregateRating: { ratingValue: 4, bestRating: 0 } })),
    ),
    expected: {
      success: true,
      source: "jsonld",
      data: { ...empty, title: "Toast", instructions: "<p>Toast the <b>bread</b>.</p>" },
    },
  },
  {
    name: "JSON-LD: a rating over its scale is held at 10",
    page: page(ld(recipe({ name: "Overrated", aggregateRating: { ratingValue: "9", bestRating: "5" } }))),
    expected: { success: true, source: "jsonld", data: { ...empty, title: "Overrated", rating: 10 } },
  },
  {
    name: "microdata: content, datetime and src values, a nested item, text children and a rating",
    page: page(
      "<title>Site</title>",
      `<nav><ul><li>Home</li></ul></nav>
      <div itemscope itemtype="https://schema.org/Recipe">
        <h1 itemprop="name">Tomato Soup</h1>
        <meta itemprop="description" content="Warm &amp;amp; red">
        <img itemprop="image" src="/soup.jpg"><link itemprop="image" href="https://img.example/soup-2.jpg">
        <meta itemprop="image" content="/soup.jpg">
        <time itemprop="prepTime" datetime="PT15M">15 minutes</time>
        <meta itemprop="cookTime" content="PT1H">
        <span itemprop="recipeYield"> 4 bowls </span>
        <ul>
          <li itemprop="recipeIngredient">1 kg tomatoes</li>
          <li itemprop="recipeIngredient">  </li>
          <li itemprop="recipeIngredient" content="1 onion &amp;amp; garlic">ignored</li>
        </ul>
        <div itemprop="recipeInstructions" itemscope itemtype="https://schema.org/HowToSection">
          <div itemprop="text">Chop.</div><div itemprop="text"> Simmer <30 min </div><div itemprop="text"> </div>
        </div>
        <div itemprop="recipeInstructions">Blend &amp; serve.</div>
        <div itemprop="aggregateRating" itemscope itemtype="https://schema.org/AggregateRating">
          <span itemprop="ratingValue">4.6</span>
        </div>
        <div itemprop="author" itemscope itemtype="https://schema.org/Person"><span itemprop="name">Ann</span></div>
        <span itemprop="recipeCategory">Soup</span><span itemprop="recipeCuisine">Italian</span>
        <meta itemprop="keywords" content="soup, easy,, Soup">
      </div>`,
    ),
    expected: {
      success: true,
      source: "microdata",
      data: {
        title: "Tomato Soup",
        description: "Warm & red",
        images: ["/soup.jpg", "https://img.example/soup-2.jpg"],
        prepTime: "15 min",
        cookTime: "1 hour",
        servings: "4 bowls",
        ingredients: ["1 kg tomatoes", "1 onion & garlic"],
        instructions: "<ol><li><p>Chop.</p></li><li><p>Simmer &lt;30 min</p></li><li><p>Blend &amp; serve.</p></li></ol>",
        categories: ["Soup", "Italian", "soup", "easy"],
        rating: 9,
      },
    },
  },
  {
    name: "microdata: the older ingredients property, a rating out of 10",
    page: page(
      "",
      `<article itemscope itemtype="http://data-vocabulary.org/Recipe">
        <span itemprop="name">Pancakes</span>
        <span itemprop="ingredients">2 eggs</span><span itemprop="ingredients">1 cup milk</span>
        <div itemprop="aggregateRating"><meta itemprop="ratingValue" content="8"><meta itemprop="bestRating" content="10"></div>
      </article>`,
    ),
    expected: {
      success: true,
      source: "microdata",
      data: { ...empty, title: "Pancakes", ingredients: ["2 eggs", "1 cup milk"], rating: 8 },
    },
  },
  {
    name: "a bad JSON-LD field gives way to good microdata",
    page: page(
      ld(recipe({ name: { "@value": "Odd" }, recipeIngredient: ["1 egg"] })),
      `<div itemscope itemtype="https://schema.org/Recipe"><span itemprop="name">Omelette</span>
       <span itemprop="recipeIngredient">2 eggs</span></div>`,
    ),
    expected: { success: true, source: "microdata", data: { ...empty, title: "Omelette", ingredients: ["2 eggs"] } },
  },
  {
    name: "a bad JSON-LD field and nothing else to read: the failure is the answer",
    page: page(ld(recipe({ name: "Odd", recipeIngredient: [{ text: "1 egg" }] }))),
    expected: { success: false, error: "Expected text in recipeIngredient, got object" },
  },
  {
    name: "heuristic: an h1 wins over og:title; a navigation list first takes the ingredients",
    page: page(
      `<title>Page title</title><meta property="og:title" content="OG title"><meta property="og:image" content="https://img.example/og.jpg">
       <meta name="description" content="Plain &amp;amp; simple">`,
      `<nav><ul><li>Home</li><li> Recipes </li><li></li></ul></nav>
       <h1>  Grandma's Stew  </h1>
       <ul class="ingredients"><li>1 kg beef</li></ul>
       <article><img src="/stew.jpg"><img src="https://img.example/og.jpg"><img></article>
       <div class="Recipe-card"><img src="/stew-2.jpg"></div>
       <div class="method-steps"><ol><li><p>Brown the beef</p></li><li>Simmer &amp; wait</li><li> </li></ol><p>Serve hot</p></div>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: {
        title: "Grandma's Stew",
        description: "Plain & simple",
        images: ["https://img.example/og.jpg", "/stew.jpg", "/stew-2.jpg"],
        ingredients: ["Home", "Recipes"],
        instructions: "<ol><li><p>Brown the beef</p></li><li><p>Simmer &amp; wait</p></li><li><p>Serve hot</p></li></ol>",
        categories: [],
        rating: 0,
      },
    },
  },
  {
    name: "heuristic: og:title without an h1; a 199-character line is kept and a 200-character one is not",
    page: page(
      `<title>Page title</title><meta property="og:title" content="Long &amp;amp; Lines"><meta property="og:description" content="">`,
      `<div id="recipe-ingredients"><ol><li>${"a".repeat(199)}</li><li>${"b".repeat(200)}</li><li>salt</li></ol></div>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: { ...empty, title: "Long & Lines", description: "", ingredients: ["a".repeat(199), "salt"] },
    },
  },
  {
    name: "heuristic: the document title without h1 or og:title; a plain-text method as paragraphs",
    page: page(
      "<title> Quick   Salad </title>",
      `<section class="Directions">Wash the leaves.

        Toss with oil &amp; salt.
      </section>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: { ...empty, title: "Quick Salad", instructions: "<p>Wash the leaves.</p><p>Toss with oil &amp; salt.</p>" },
    },
  },
  {
    name: "heuristic: a method list whose items are all empty still counts",
    page: page("<title>Empty steps</title>", `<div class="instructions"><p> </p></div>`),
    expected: { success: true, source: "heuristic", data: { ...empty, title: "Empty steps", instructions: "<ol></ol>" } },
  },
  {
    name: "heuristic: an empty h1 gives no title even with a document title",
    page: page("<title>Has a title</title>", `<h1> </h1><ul><li>1 egg</li></ul>`),
    expected: { success: false, error: "Could not extract recipe data from this page" },
  },
  {
    name: "heuristic: a title without ingredients or method is no recipe",
    page: page("<title>About us</title>", "<p>We cook.</p>"),
    expected: { success: false, error: "Could not extract recipe data from this page" },
  },
  {
    // Bytes 0x80-0x9f are left out: Node's decoder reads them as Latin-1, unlike the browser's.
    name: "windows-1252 named by the Content-Type header",
    page: {
      latin1: `<html><head><title>Cr\xe8me br\xfbl\xe9e</title></head><body><ul><li>50 g cr\xe8me fra\xeeche</li></ul></body></html>`,
      contentType: "text/html; charset=windows-1252",
    },
    expected: {
      success: true,
      source: "heuristic",
      data: { ...empty, title: "Crème brûlée", ingredients: ["50 g crème fraîche"] },
    },
  },
  {
    name: "windows-1252 named only by a meta element; the header has no charset",
    page: {
      latin1: `<html><head><meta http-equiv="Content-Type" content="text/html; charset=windows-1252"><title>Cr\xe8me</title></head><body><ul><li>\xbd cup</li></ul></body></html>`,
      contentType: "text/html",
    },
    expected: { success: true, source: "heuristic", data: { ...empty, title: "Crème", ingredients: ["½ cup"] } },
  },
];

/** The bytes a fixture page arrives as, with its Content-Type. */
export function fixtureBytes(page: ExtractionFixture["page"]): { bytes: Uint8Array; contentType: string | null } {
  if (typeof page === "string") return { bytes: new TextEncoder().encode(page), contentType: "text/html; charset=utf-8" };
  return { bytes: Uint8Array.from(page.latin1, (char) => char.charCodeAt(0)), contentType: page.contentType };
}

/** What extraction makes of a fixture page, as the page's bytes would be read. */
export function extractFixture(fixture: ExtractionFixture): ExtractionResult {
  const { bytes, contentType } = fixtureBytes(fixture.page);
  return extractRecipeFromHtml(decodeHtmlBytes(bytes, contentType));
}

/** JSON text with every object's keys sorted, to compare results made in different places. */
export function canonicalJson(value: unknown): string {
  return JSON.stringify(value, (_key, item: unknown) =>
    typeof item === "object" && item !== null && !Array.isArray(item)
      ? Object.fromEntries(Object.entries(item).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : item,
  );
}

/**
 * A fixture page grown to about `bytes` with navigation, scripts and comments
 * ahead of its content, in the mix of a large blog page: most bytes in inline
 * scripts, about nine elements per kilobyte.
 */
export function paddedFixturePage(fixture: ExtractionFixture, bytes: number): string {
  if (typeof fixture.page !== "string") throw new Error("padding needs a text page");
  const links = Array.from({ length: 10 }, (_, i) => `<li><a href="/section/${i}">Section ${i}</a></li>`).join("");
  const script = `window.dataLayer=window.dataLayer||[];function gtag(){dataLayer.push(arguments)}${"gtag('event','view',{id:1,slot:'sidebar',size:[300,250],lazy:true});".repeat(20)}`;
  const block = `<nav class="site-nav"><ul>${links}</ul></nav><script>${script}</script><!-- ${"advertising slot ".repeat(12)} -->`;
  const copies = Math.max(0, Math.ceil((bytes - fixture.page.length) / block.length));
  return fixture.page.replace("<body>", `<body>${block.repeat(copies)}`);
}
