// Small hand-written pages and what extraction must make of each. The same
// table runs in Node (jsdom's parser) and in Chromium (the browser's parser),
// and the benchmark reads it too.

import { decodeHtmlBytes } from "./charset.ts";
import { extractRecipeFromHtml, type FieldSources } from "./web-extract.ts";
import type { ExtractionResult } from "./scraped-recipe.ts";

export type ExtractionFixture = {
  readonly name: string;
  /** The page as text, or as bytes with the response's Content-Type. */
  readonly page: string | { readonly latin1: string; readonly contentType: string | null };
  readonly expected: ExtractionResult;
  /** The tier each field comes from, where the tiers complete each other. */
  readonly sources?: FieldSources;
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
    name: "JSON-LD: a name given as an object reads by its @value, ahead of the page's microdata",
    page: page(
      ld(recipe({ name: { "@value": "Odd" }, recipeIngredient: ["1 egg"] })),
      `<div itemscope itemtype="https://schema.org/Recipe"><span itemprop="name">Omelette</span>
       <span itemprop="recipeIngredient">2 eggs</span></div>`,
    ),
    expected: { success: true, source: "jsonld", data: { ...empty, title: "Odd", ingredients: ["1 egg"] } },
  },
  {
    name: "JSON-LD: an ingredient given as an object reads by its text",
    page: page(ld(recipe({ name: "Odd", recipeIngredient: [{ text: "1 egg" }] }))),
    expected: { success: true, source: "jsonld", data: { ...empty, title: "Odd", ingredients: ["1 egg"] } },
  },
  {
    name: "heuristic: an h1 wins over og:title; the navigation's list is passed over for the named ingredient list",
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
        ingredients: ["1 kg beef"],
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
  // Pages as real sites write them: wrapped or sloppy JSON-LD, recipes nested
  // in other nodes, tiers that lack a field, and pages without structured data.
  {
    name: "JSON-LD in a CDATA section behind line comments, as old themes print it",
    page: page(
      `<script type="application/ld+json">//<![CDATA[\n${JSON.stringify(recipe({ name: "Pão de Queijo", recipeIngredient: ["250 g polvilho azedo", "2 ovos"] }))}\n//]]></script>`,
      `<nav><ul><li><a href="/">Início</a></li><li><a href="/receitas">Receitas</a></li></ul></nav><h1>Pão de Queijo</h1>`,
    ),
    expected: { success: true, source: "jsonld", data: { ...empty, title: "Pão de Queijo", ingredients: ["250 g polvilho azedo", "2 ovos"] } },
  },
  {
    name: "JSON-LD in an HTML comment with a trailing semicolon",
    page: page(`<script type="application/ld+json"><!--\n${JSON.stringify(recipe({ name: "Dal", recipeIngredient: ["1 cup red lentils"] }))};\n--></script>`),
    expected: { success: true, source: "jsonld", data: { ...empty, title: "Dal", ingredients: ["1 cup red lentils"] } },
  },
  {
    name: "JSON-LD with a raw tab and line feed inside strings and a trailing comma",
    page: page(
      `<script type="application/ld+json">{"@context":"https://schema.org","@type":"Recipe","name":"Chili\tcon carne",` +
        `"recipeIngredient":["500 g beef mince","1 tin beans\nor 2",],"recipeInstructions":"Brown.\nSimmer."}</script>`,
    ),
    expected: {
      success: true,
      source: "jsonld",
      data: { ...empty, title: "Chili\tcon carne", ingredients: ["500 g beef mince", "1 tin beans", "or 2"], instructions: "<p>Brown.</p><p>Simmer.</p>" },
    },
  },
  {
    name: "JSON-LD: two objects in one script, the recipe second",
    page: page(
      `<script type="application/ld+json">${JSON.stringify({ "@context": "https://schema.org", "@type": "WebSite", name: "Mia's Kitchen" })}\n` +
        `${JSON.stringify(recipe({ name: "Focaccia", recipeIngredient: ["500 g flour", "7 g yeast"] }))}</script>`,
    ),
    expected: { success: true, source: "jsonld", data: { ...empty, title: "Focaccia", ingredients: ["500 g flour", "7 g yeast"] } },
  },
  {
    name: "JSON-LD: the top object is the recipe and carries a @graph of page nodes",
    page: page(
      ld({
        ...recipe({ name: "Shakshuka", recipeIngredient: ["4 eggs", "400 g tomatoes"] }),
        "@graph": [{ "@type": "WebPage", name: "Shakshuka - Home" }, { "@type": "Person", name: "Dina" }],
      }),
    ),
    expected: { success: true, source: "jsonld", data: { ...empty, title: "Shakshuka", ingredients: ["4 eggs", "400 g tomatoes"] } },
  },
  {
    name: "JSON-LD: the recipe under a web page's mainEntity, typed by IRI and in odd case",
    page: page(
      ld({
        "@context": "http://schema.org",
        "@type": "WebPage",
        name: "Borscht | Soups",
        breadcrumb: { "@type": "BreadcrumbList", itemListElement: [{ "@type": "ListItem", name: "Soups" }] },
        mainEntity: { "@type": ["http://schema.org/RECIPE"], name: "Borscht", recipeIngredient: ["3 beetroots", "1 l stock"] },
      }) + ld({ "@context": "https://schema.org", "@type": "WebPage", mainEntityOfPage: { "@type": "schema:recipe", name: "Second" } }),
    ),
    expected: { success: true, source: "jsonld", data: { ...empty, title: "Borscht", ingredients: ["3 beetroots", "1 l stock"] } },
  },
  {
    name: "JSON-LD: a list of related recipes with names only comes before the page's recipe",
    page: page(
      ld([recipe({ name: "Scones", url: "/scones" }), recipe({ name: "Muffins", url: "/muffins" })]) +
        ld(recipe({ name: "Crumpets", recipeIngredient: ["225 g flour"] })),
    ),
    expected: { success: true, source: "jsonld", data: { ...empty, title: "Crumpets", ingredients: ["225 g flour"] } },
  },
  {
    name: "JSON-LD: the older ingredients property, a name as a list, a step whose text is a list",
    page: page(
      ld(
        recipe({
          name: ["Gazpacho"],
          ingredients: ["1 kg tomatoes", "1 cucumber &amp; 1 pepper", "  "],
          recipeYield: { "@type": "QuantitativeValue", name: "6 bowls" },
          recipeInstructions: [
            { "@type": "HowToStep", text: ["Chop everything.", "Blend."] },
            { "@type": "HowToStep", text: { "@value": "Chill" } },
            { "@type": "HowToStep", text: 42 },
          ],
          recipeCategory: [{ name: "Soup" }, null],
          prepTime: { "@type": "Duration" },
        }),
      ),
    ),
    expected: {
      success: true,
      source: "jsonld",
      data: {
        ...empty,
        title: "Gazpacho",
        servings: "6 bowls",
        ingredients: ["1 kg tomatoes", "1 cucumber & 1 pepper"],
        instructions: "<ol><li><p>Chop everything.\nBlend.</p></li><li><p>Chill</p></li><li><p>42</p></li></ol>",
        categories: ["Soup"],
      },
    },
  },
  {
    name: "JSON-LD without ingredients takes them from a recipe plugin's list in the page",
    page: page(
      `<meta property="og:image" content="https://img.example/tagine.jpg">` +
        ld(recipe({ name: "Lamb Tagine", recipeIngredient: [], recipeInstructions: [{ "@type": "HowToStep", text: "Braise." }], cookTime: "PT2H" })),
      `<header class="site-header"><ul class="menu"><li><a href="/">Home</a></li><li><a href="/about">About</a></li></ul></header>
       <a class="wprm-recipe-jump" href="#recipe">Jump to Recipe</a>
       <div class="wprm-recipe-container"><div class="wprm-recipe-ingredients-container">
         <h3 class="wprm-recipe-header">Ingredients</h3>
         <div class="wprm-recipe-ingredient-group"><h4 class="wprm-recipe-group-name">For the lamb</h4>
           <ul class="wprm-recipe-ingredients">
             <li class="wprm-recipe-ingredient"><span class="wprm-recipe-ingredient-amount">1</span>&#32;<span class="wprm-recipe-ingredient-unit">kg</span> <span class="wprm-recipe-ingredient-name">lamb shoulder</span></li>
             <li class="wprm-recipe-ingredient"><span class="wprm-recipe-ingredient-amount">2</span><span class="wprm-recipe-ingredient-unit">tsp</span><span class="wprm-recipe-ingredient-name">ras el hanout</span><span class="wprm-recipe-ingredient-notes">(or more)</span></li>
           </ul></div>
         <div class="wprm-recipe-ingredient-group"><h4 class="wprm-recipe-group-name">To serve</h4>
           <ul class="wprm-recipe-ingredients"><li class="wprm-recipe-ingredient"><span class="wprm-recipe-ingredient-name">couscous</span></li></ul></div>
       </div></div>`,
    ),
    expected: {
      success: true,
      source: "jsonld",
      data: {
        ...empty,
        title: "Lamb Tagine",
        images: ["https://img.example/tagine.jpg"],
        cookTime: "2 hours",
        ingredients: ["1 kg lamb shoulder", "2 tsp ras el hanout (or more)", "couscous"],
        instructions: "<ol><li><p>Braise.</p></li></ol>",
      },
    },
    sources: { title: "jsonld", images: "heuristic", cookTime: "jsonld", ingredients: "heuristic", instructions: "jsonld", categories: "jsonld", rating: "jsonld" },
  },
  {
    name: "JSON-LD without ingredients or times takes them from the page's microdata",
    page: page(
      ld(recipe({ name: "Risotto", recipeInstructions: "Stir for 20 minutes." })),
      `<div itemscope itemtype="https://schema.org/Recipe"><meta itemprop="totalTime" content="PT35M">
       <ul><li itemprop="recipeIngredient">300 g arborio</li><li itemprop="recipeIngredient">1 l stock</li></ul></div>
       <ul class="ingredients"><li>not this</li></ul>`,
    ),
    expected: {
      success: true,
      source: "jsonld",
      data: { ...empty, title: "Risotto", totalTime: "35 min", ingredients: ["300 g arborio", "1 l stock"], instructions: "<p>Stir for 20 minutes.</p>" },
    },
    sources: { title: "jsonld", images: "jsonld", totalTime: "microdata", ingredients: "microdata", instructions: "jsonld", categories: "jsonld", rating: "jsonld" },
  },
  {
    name: "microdata: ingredients as one element of <br>-separated lines, glued spans and markup",
    page: page(
      "",
      `<div itemscope itemtype="http://schema.org/Recipe"><h2 itemprop="name">Tuna   Salad</h2>
        <p itemprop="recipeIngredient">1 tin <b>tuna</b><br>2 tbsp mayonnaise<br/> <br>&frac12; lemon, juiced</p>
        <div itemprop="recipeIngredient"><span>2 tablespoons</span><span>lean tuna</span></div>
        <div itemprop="recipeInstructions"><ol><li>Flake the tuna.</li><li>Mix.</li></ol></div>
      </div>`,
    ),
    expected: {
      success: true,
      source: "microdata",
      data: {
        ...empty,
        title: "Tuna Salad",
        ingredients: ["1 tin tuna", "2 tbsp mayonnaise", "½ lemon, juiced", "2 tablespoons lean tuna"],
        instructions: "<ol><li><p>Flake the tuna.</p></li><li><p>Mix.</p></li></ol>",
      },
    },
  },
  {
    name: "heuristic: the site's lists come first; the ingredients follow an Ingredients heading, the steps a Method one",
    page: page(
      `<title>Apple crumble - Nana's Table</title>`,
      `<div class="top-bar"><ul><li><a href="/">Recipes</a></li><li><a href="/articles">Articles</a></li><li><a href="/videos">Videos</a></li></ul></div>
       <script>var ingredients = ["ad slot"];</script>
       <div id="content"><article class="post">
         <h1 class="entry-title">Apple crumble</h1>
         <p>My nana made this every Sunday. It is the best thing in autumn.</p>
         <button>Jump to recipe</button>
         <h2>INGREDIENTS:</h2>
         <ul><li>6 apples, peeled</li><li>150 g plain flour</li><li>100 g cold butter</li><li>a pinch of cinnamon</li></ul>
         <h2>Method</h2>
         <ol><li>Heat the oven to 190°C and butter a dish.</li><li>Rub the flour and butter into crumbs, then scatter over the apples.</li></ol>
       </article>
       <div class="sidebar-widget"><h3>Popular</h3><ul><li><a href="/a">10 best pies</a></li><li><a href="/b">3 quick soups</a></li></ul></div>
       <section id="comments"><h2>3 comments</h2><ol class="comment-list"><li>Made it with 2 apples, lovely!</li></ol></section></div>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: {
        ...empty,
        title: "Apple crumble",
        ingredients: ["6 apples, peeled", "150 g plain flour", "100 g cold butter", "a pinch of cinnamon"],
        instructions:
          "<ol><li><p>Heat the oven to 190°C and butter a dish.</p></li><li><p>Rub the flour and butter into crumbs, then scatter over the apples.</p></li></ol>",
      },
    },
  },
  {
    name: "heuristic: lists named recipe-ingredients without headings, after a menu and before related recipes",
    page: page(
      `<meta property="og:title" content="Miso Ramen">`,
      `<ul class="main"><li><a href="/">Home</a></li><li><a href="/r">All recipes</a></li></ul>
       <div class="recipe-card"><ul class="recipe-ingredients"><li>2 portions ramen noodles</li><li>2 tbsp white miso</li></ul>
         <ul class="recipe-ingredients"><li>1 spring onion</li><li>nori</li></ul>
         <div class="recipe-directions"><p>Warm the stock and whisk in the miso.</p><p>Add the noodles and top.</p></div></div>
       <div class="related-posts"><ul><li><a href="/1">2 minute noodles</a></li><li><a href="/2">4 ways with tofu</a></li></ul></div>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: {
        ...empty,
        title: "Miso Ramen",
        ingredients: ["2 portions ramen noodles", "2 tbsp white miso", "1 spring onion", "nori"],
        instructions: "<ol><li><p>Warm the stock and whisk in the miso.</p></li><li><p>Add the noodles and top.</p></li></ol>",
      },
    },
  },
  {
    name: "heuristic: an old blog post with bold headings and <br> lines in paragraphs",
    page: page(
      `<title>Scones</title>`,
      `<div class="post-body"><h1>Grandma's scones</h1><p>These are light and quick.</p>
       <p><strong>Ingredients</strong></p>
       <p>350 g self-raising flour<br>&frac14; tsp salt<br>85 g butter<br>175 ml milk</p>
       <p><b>Directions</b></p>
       <p>Mix the flour and salt, rub in the butter.</p><p>Stir in the milk, cut out and bake for 10 minutes.</p></div>
       <footer><ul><li>© 2019</li><li>1 Privacy</li></ul></footer>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: {
        ...empty,
        title: "Grandma's scones",
        ingredients: ["350 g self-raising flour", "¼ tsp salt", "85 g butter", "175 ml milk"],
        instructions: "<ol><li><p>Mix the flour and salt, rub in the butter.</p></li><li><p>Stir in the milk, cut out and bake for 10 minutes.</p></li></ol>",
      },
    },
  },
  {
    name: "heuristic: a recipe card plugin's markup inside a form that wraps the whole page",
    page: page(
      `<title>Banana bread</title>`,
      `<form id="aspnetForm" action="/x"><nav><ol><li>Home</li><li>Baking</li></ol></nav><main>
       <h1>Banana bread</h1>
       <form class="search"><ul><li>3 results</li></ul></form>
       <div class="tasty-recipes"><div class="tasty-recipes-ingredients"><h3>Ingredients</h3>
         <div class="tasty-recipes-ingredients-body"><ul><li><span data-amount="3">3</span> ripe bananas</li><li><span data-amount="75">75</span>g melted butter</li></ul></div></div>
         <div class="tasty-recipes-instructions"><h3>Instructions</h3><ol><li id="instruction-step-1">Mash the bananas.</li><li>Bake for 1 hour.</li></ol></div></div>
       </main></form>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: {
        ...empty,
        title: "Banana bread",
        ingredients: ["3 ripe bananas", "75 g melted butter"],
        instructions: "<ol><li><p>Mash the bananas.</p></li><li><p>Bake for 1 hour.</p></li></ol>",
      },
    },
  },
  {
    name: "heuristic: a page with nothing but navigation and a footer list is no recipe",
    page: page(
      `<title>Recipes A-Z</title>`,
      `<h1>Recipes A-Z</h1><nav><ul><li>2 eggs</li><li>1 cup rice</li></ul></nav><aside><ul><li>3 cups flour</li></ul></aside>`,
    ),
    expected: { success: false, error: "Could not extract recipe data from this page" },
  },
  {
    name: "heuristic: a blog post body of bare lines, section names as text lines ending in a colon",
    page: page(
      `<title>Mum's pancakes</title>`,
      `<div class="blog-header"><h1>Kitchen Diaries</h1></div>
       <div class="post"><h3 class="post-title">Mum's pancakes</h3>
       <div class="post-body entry-content">We had these every Shrove Tuesday.<br><br>Ingredients:<br>2 eggs<br>1 cup milk<br>
       &frac34; cup plain flour<br>butter for the pan<br><br>Method:<br>Whisk everything into a smooth batter.<br>Fry thin pancakes in a little butter.<br></div></div>
       <div id="sidebar"><h2>Archive</h2><ul><li>2019 (12)</li><li>2018 (40)</li></ul></div>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: {
        ...empty,
        title: "Kitchen Diaries",
        ingredients: ["2 eggs", "1 cup milk", "¾ cup plain flour", "butter for the pan"],
        instructions: "<ol><li><p>Whisk everything into a smooth batter.</p></li><li><p>Fry thin pancakes in a little butter.</p></li></ol>",
      },
    },
  },
  {
    name: "heuristic: a bold heading and its lines in one paragraph; groups under lower headings",
    page: page(
      `<title>Cinnamon buns</title>`,
      `<main><h1>Cinnamon buns</h1>
       <h2>Ingredients</h2><h3>For the dough</h3><ul><li>500 g flour</li><li>7 g dried yeast</li></ul>
       <h3>For the filling</h3><ul><li>100 g soft butter</li><li>2 tsp cinnamon</li></ul>
       <p><strong>Method</strong><br>Knead the dough for ten minutes and leave it to rise.<br>Roll out, spread with the filling, roll up and slice.</p>
       <h2>More from the bakery</h2><ul><li><a href="/r/1">12 buns to bake</a></li></ul></main>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: {
        ...empty,
        title: "Cinnamon buns",
        ingredients: ["500 g flour", "7 g dried yeast", "100 g soft butter", "2 tsp cinnamon"],
        instructions:
          "<ol><li><p>Knead the dough for ten minutes and leave it to rise.</p></li><li><p>Roll out, spread with the filling, roll up and slice.</p></li></ol>",
      },
    },
  },
  {
    name: "heuristic: a German page with its ingredients in a table",
    page: page(
      `<title>Kartoffelsalat</title>`,
      `<h1>Schwäbischer Kartoffelsalat</h1><p>Ein Klassiker für jedes Grillfest.</p>
       <h2>Zutaten</h2><table><tr><td>1 kg</td><td>festkochende Kartoffeln</td></tr><tr><td>1</td><td>Zwiebel</td></tr><tr><td>250 ml</td><td>Brühe</td></tr></table>
       <h2>Zubereitung</h2><p>Die Kartoffeln kochen, pellen und in Scheiben schneiden.</p><p>Mit der warmen Brühe und der Zwiebel mischen.</p>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: {
        ...empty,
        title: "Schwäbischer Kartoffelsalat",
        ingredients: ["1 kg festkochende Kartoffeln", "1 Zwiebel", "250 ml Brühe"],
        instructions:
          "<ol><li><p>Die Kartoffeln kochen, pellen und in Scheiben schneiden.</p></li><li><p>Mit der warmen Brühe und der Zwiebel mischen.</p></li></ol>",
      },
    },
  },
  {
    name: "microdata: an ingredient laid out as an amount box beside a name box",
    page: page(
      "",
      `<div itemscope itemtype="https://schema.org/Recipe"><h1 itemprop="name">Fried eggs</h1><ul>
        <li itemprop="recipeIngredient"><div class="qty">2</div><div class="name">eggs</div></li>
        <li itemprop="recipeIngredient"><div class="qty">1 tbsp</div><div class="name">oil</div></li></ul></div>`,
    ),
    expected: { success: true, source: "microdata", data: { ...empty, title: "Fried eggs", ingredients: ["2 eggs", "1 tbsp oil"] } },
  },
  {
    name: "heuristic: a plain list whose items are named as ingredients and carry no amounts, after a list of tips",
    page: page(
      `<title>Lemonade</title>`,
      `<article><h1>Lemonade</h1><p>Tips before you start:</p><ul><li>Use unwaxed lemons</li><li>Chill the jug</li></ul>
       <ul><li class="ingredient-item">Juice of six lemons</li><li class="ingredient-item">Caster sugar</li><li class="ingredient-item">Cold sparkling water</li></ul></article>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: { ...empty, title: "Lemonade", ingredients: ["Juice of six lemons", "Caster sugar", "Cold sparkling water"] },
    },
  },
  {
    name: "heuristic: a preparation time line is no method heading",
    page: page(
      `<title>Guacamole</title>`,
      `<h1>Guacamole</h1><p><span>Preparation time: 10 minutes</span></p>
       <ul><li>3 ripe avocados</li><li>1 lime</li><li>2 tbsp chopped coriander</li></ul>
       <h3>Method</h3><p>Mash the avocados with the lime juice, then stir in the coriander.</p>`,
    ),
    expected: {
      success: true,
      source: "heuristic",
      data: {
        ...empty,
        title: "Guacamole",
        ingredients: ["3 ripe avocados", "1 lime", "2 tbsp chopped coriander"],
        instructions: "<ol><li><p>Mash the avocados with the lime juice, then stir in the coriander.</p></li></ol>",
      },
    },
  },
  {
    name: "heuristic: a section's own header holds its Ingredients heading; the page header's list is passed over",
    page: page(
      `<title>Flapjacks</title>`,
      `<header><ul><li>1 Home</li><li>2 Shop</li><li>3 Contact</li></ul></header>
       <main><h1>Flapjacks</h1><section><header><h2>Ingredients</h2></header>
       <ul><li>Rolled oats</li><li>Golden syrup</li><li>Butter</li></ul></section></main>`,
    ),
    expected: { success: true, source: "heuristic", data: { ...empty, title: "Flapjacks", ingredients: ["Rolled oats", "Golden syrup", "Butter"] } },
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
