// schema.org Recipe data in JSON-LD script elements.

import { decodeHtmlEntities, escapeHtmlText, paragraphsHtml, plainTextLine } from "./html-text.ts";
import { scrapedRecipe, type ScrapedRecipe } from "./scraped-recipe.ts";
import { asList, parseIsoDuration, pickRecipeYield, ratingOnTen, textOf } from "./values.ts";

type JsonObject = { readonly [key: string]: unknown };

const isObject = (value: unknown): value is JsonObject => typeof value === "object" && value !== null && !Array.isArray(value);

/** A type's last path segment in lower case: "http://schema.org/Recipe" and "schema:recipe" both read "recipe". */
const typeName = (type: unknown): string =>
  typeof type === "string" ? type.slice(Math.max(type.lastIndexOf("/"), type.lastIndexOf("#"), type.lastIndexOf(":")) + 1).trim().toLowerCase() : "";

const hasType = (value: unknown, type: string): value is JsonObject => {
  if (!isObject(value)) return false;
  const declared = value["@type"];
  const wanted = type.toLowerCase();
  return Array.isArray(declared) ? declared.some((item) => typeName(item) === wanted) : typeName(declared) === wanted;
};

// Wrappers pages put around script bodies for old browsers, and a statement's semicolon.
const LEADING_WRAPPER = /^(?:\/\*\s*<!\[CDATA\[\s*\*\/|(?:\/\/[^\n]*?)?<!\[CDATA\[|<!--)/;
const TRAILING_WRAPPER = /(?:\/\*\s*\]\]>\s*\*\/|(?:\/\/\s*)?\]\]>|(?:\/\/\s*)?-->|;)$/;

function unwrapScript(text: string): string {
  let body = text.trim();
  for (let changed = true; changed; ) {
    const stripped = body.replace(LEADING_WRAPPER, "").replace(TRAILING_WRAPPER, "").trim();
    changed = stripped !== body;
    body = stripped;
  }
  return body;
}

const CONTROL_ESCAPES: Readonly<Record<number, string>> = { 9: "\\t", 10: "\\n", 13: "\\r" };
const VALID_ESCAPES = new Set(['"', "\\", "/", "b", "f", "n", "r", "t", "u"]);
const isJsonSpace = (code: number) => code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d;

/**
 * JSON as pages write it made strict: raw control characters inside strings
 * escaped, escapes JSON lacks reduced to their character, commas before a
 * closing bracket dropped. Text inside strings is
 * otherwise left alone.
 */
function relaxedJson(text: string): string {
  let out = "";
  let start = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (inString) {
      if (code === 0x5c) {
        // An escape JSON lacks ("\'", "\-" from script writers) stands for the character itself.
        if (!VALID_ESCAPES.has(text[i + 1] ?? "")) {
          out += text.slice(start, i);
          start = i + 1;
        }
        i++;
      } else if (code === 0x22) inString = false;
      else if (code < 0x20) {
        out += text.slice(start, i) + (CONTROL_ESCAPES[code] ?? `\\u${code.toString(16).padStart(4, "0")}`);
        start = i + 1;
      }
    } else if (code === 0x22) inString = true;
    else if (code === 0x2c) {
      let next = i + 1;
      while (next < text.length && isJsonSpace(text.charCodeAt(next))) next++;
      if (text[next] === "}" || text[next] === "]") {
        out += text.slice(start, i);
        start = i + 1;
      }
    }
  }
  return out + text.slice(start);
}

/** Each top-level `{…}` of a text, strings and nesting respected. */
function topLevelObjects(text: string): string[] {
  const objects: string[] = [];
  let depth = 0;
  let open = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const char = text[i];
    if (inString) {
      if (char === "\\") i++;
      else if (char === '"') inString = false;
    } else if (char === '"') inString = depth > 0;
    else if (char === "{") {
      if (depth === 0) open = i;
      depth++;
    } else if (char === "}" && depth > 0 && --depth === 0) objects.push(text.slice(open, i + 1));
  }
  return objects;
}

const NOT_JSON = Symbol("not JSON");

const parsed = (text: string): unknown => {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return NOT_JSON;
  }
};

/**
 * The values of one JSON-LD script body, read leniently: wrappers and a
 * trailing semicolon stripped, control characters in strings accepted, and
 * when the body still does not parse, each top-level object on its own. The
 * text is only ever parsed as data.
 */
export function parseJsonLdScript(text: string): unknown[] {
  const body = unwrapScript(text);
  let value = parsed(body);
  if (value === NOT_JSON) value = parsed(relaxedJson(body));
  if (value !== NOT_JSON) return [value];
  return topLevelObjects(body)
    .map((part) => parsed(relaxedJson(part)))
    .filter((part) => part !== NOT_JSON);
}

/**
 * Every top-level JSON-LD node of the document in order: list elements
 * unwrapped, and "@graph" members after the object that holds them when that
 * object is typed itself.
 */
export function collectJsonLdNodes(document: Document): unknown[] {
  const nodes: unknown[] = [];
  for (const script of document.querySelectorAll('script[type*="ld+json" i]')) {
    for (const value of parseJsonLdScript(script.textContent ?? "")) {
      if (isObject(value) && "@graph" in value) {
        if ("@type" in value) nodes.push(value);
        nodes.push(...asList(value["@graph"]));
      } else if (Array.isArray(value)) nodes.push(...value);
      else nodes.push(value);
    }
  }
  return nodes;
}

/** An object whose "@type", or one of a list of types, names Recipe; any letter case, any vocabulary prefix. */
export const isRecipeNode = (node: unknown): node is JsonObject => hasType(node, "Recipe");

// Bounds for walking page data, which may nest deeply or be very large.
const MAX_DEPTH = 32;
const MAX_VISITS = 100_000;

/** Recipe nodes anywhere under the nodes (graph members, lists, main entities, nested objects), in document order. */
export function findRecipeNodes(nodes: readonly unknown[]): JsonObject[] {
  const found: JsonObject[] = [];
  let visits = 0;
  const walk = (value: unknown, depth: number) => {
    if (++visits > MAX_VISITS || depth > MAX_DEPTH || typeof value !== "object" || value === null) return;
    if (Array.isArray(value)) {
      for (const item of value) walk(item, depth + 1);
      return;
    }
    if (isRecipeNode(value)) {
      found.push(value);
      return;
    }
    for (const key in value) walk((value as JsonObject)[key], depth + 1);
  };
  for (const node of nodes) walk(node, 0);
  return found;
}

const nonEmptyUrl = (value: unknown): string | undefined => (isObject(value) && typeof value.url === "string" && value.url !== "" ? value.url : undefined);

/** Picture addresses from a text, a list of texts and image objects, or one image object. */
export function jsonLdImageUrls(image: unknown): string[] {
  if (typeof image === "string") return [image];
  if (Array.isArray(image)) {
    return image.flatMap((item) => {
      if (typeof item === "string") return [item];
      const url = nonEmptyUrl(item);
      return url === undefined ? [] : [url];
    });
  }
  const url = nonEmptyUrl(image);
  return url === undefined ? [] : [url];
}

const HAS_TAG = /<[a-z][\s\S]*>/i;
// Markup in a step is HTML's own; "Bake <blind>" is text that only looks like a tag.
const HTML_TAG = /<\/?(?:p|br|strong|b|em|i|u|s|ol|ul|li|a|span|div|h[1-6]|sup|sub|small|mark|blockquote|img|hr)\b[^>]*>/i;
const STARTS_WITH_BLOCK = /^<(?:p|ol|ul|div|h[1-6]|blockquote|pre|table)\b/i;

/**
 * Step text as method HTML: markup kept as markup (the method sanitiser reduces it
 * when the recipe is saved), plain text with its entities decoded once and escaped.
 */
function stepTextHtml(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "") return "";
  if (!HTML_TAG.test(trimmed)) return `<p>${escapeHtmlText(decodeHtmlEntities(trimmed))}</p>`;
  return STARTS_WITH_BLOCK.test(trimmed) ? trimmed : `<p>${trimmed}</p>`;
}

// Sections and steps nest as deep as pages write them, within the walk's bounds.
const MAX_STEP_DEPTH = 8;

/** One step's HTML: its own text, else the texts of the directions and tips it is made of. */
function stepHtml(step: unknown, depth: number): string {
  if (!isObject(step)) return stepTextHtml(textOf(step) ?? "");
  const own = textOf(step.text) ?? (step.itemListElement === undefined ? textOf(step.name) : undefined);
  if (own !== undefined && own.trim() !== "") return stepTextHtml(own);
  if (depth >= MAX_STEP_DEPTH) return "";
  return asList(step.itemListElement).map((part) => stepHtml(part, depth + 1)).join("");
}

const stepList = (steps: readonly unknown[], depth: number): string => {
  const items = steps.map((step) => stepHtml(step, depth)).filter((html) => html !== "");
  return items.length === 0 ? "" : `<ol>${items.map((html) => `<li>${html}</li>`).join("")}</ol>`;
};

/**
 * Steps as one list; beside sections, each section as its name and its own steps
 * and sections, each step or text as a list of its own, anything else left out.
 */
function sectionsHtml(items: readonly unknown[], depth: number): string {
  if (!items.some((item) => hasType(item, "HowToSection"))) return stepList(items, depth);
  return items
    .map((item) => {
      if (hasType(item, "HowToSection")) {
        const name = (textOf(item.name) ?? "").trim();
        const heading = name === "" ? "" : `<h3>${escapeHtmlText(decodeHtmlEntities(name))}</h3>`;
        return heading + (depth < MAX_STEP_DEPTH ? sectionsHtml(asList(item.itemListElement), depth + 1) : "");
      }
      return typeof item === "string" || hasType(item, "HowToStep") ? stepList([item], depth) : "";
    })
    .join("");
}

/** The method as HTML: HTML text as it is, plain text as paragraphs, steps and sections as ordered lists. */
export function instructionsToHtml(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") {
    const text = value.trim();
    return HAS_TAG.test(text) ? text : paragraphsHtml(decodeHtmlEntities(text));
  }
  // One step or section object reads as a list of one.
  const items = Array.isArray(value) ? value : isObject(value) ? [value] : null;
  if (items === null) return "";
  return sectionsHtml(items, 0);
}

/** `ratingValue` out of `bestRating` (5 when missing) on a 0–10 scale; 0 when missing. */
export function ratingOutOfTen(aggregateRating: unknown): number {
  const aggregate = asList(aggregateRating)[0];
  if (!isObject(aggregate)) return 0;
  const best = aggregate.bestRating;
  return ratingOnTen(aggregate.ratingValue, best === undefined || best === null ? 5 : best);
}

const texts = (value: unknown): string[] => asList(value).flatMap((item) => textOf(item) ?? []);

/** Categories, cuisines and keywords in that order; empty texts dropped, the first of duplicates kept. */
export function jsonLdCategories(node: JsonObject): string[] {
  const keywords = typeof node.keywords === "string" ? node.keywords.split(",").map((part) => part.trim()) : texts(node.keywords);
  const all = [...texts(node.recipeCategory), ...texts(node.recipeCuisine), ...keywords];
  return [...new Set(all.filter((text) => text !== ""))];
}

/** Ingredient lines: each element, and each line of an element, as plain text; empty lines dropped. */
const ingredientLines = (value: unknown): string[] =>
  texts(value)
    .flatMap((text) => text.split(/\r?\n|\r/))
    .map(plainTextLine)
    .filter((line) => line !== "");

// The first readable element: a time or a text given twice reads as its first form.
const firstText = (value: unknown): string | undefined => {
  for (const item of asList(value)) {
    const text = textOf(item);
    if (text !== undefined) return text;
  }
  return undefined;
};

const hasContent = (node: JsonObject): boolean =>
  ingredientLines(node.recipeIngredient).length > 0 || ingredientLines(node.ingredients).length > 0 || instructionsToHtml(node.recipeInstructions) !== "";

/**
 * The page's Recipe node: the first that has ingredients or a method (a list of
 * related recipes may come first and hold only names), else the first.
 */
export function pageRecipeNode(document: Document): JsonObject | undefined {
  const recipes = findRecipeNodes(collectJsonLdNodes(document));
  return recipes.find(hasContent) ?? recipes[0];
}

/**
 * The page's JSON-LD recipe. Each field reads on its own: a value of an odd
 * kind leaves that field empty and never drops the recipe.
 */
export function extractJsonLdRecipe(document: Document): ScrapedRecipe | undefined {
  const node = pageRecipeNode(document);
  if (node === undefined) return undefined;
  // A name given twice (the dish, then its translation) reads as its first form.
  const name = firstText(node.name);
  const description = textOf(node.description);
  const lines = ingredientLines(node.recipeIngredient);
  return scrapedRecipe({
    title: name === undefined ? "Untitled Recipe" : decodeHtmlEntities(name).trim(),
    description: description === undefined || description === "" ? undefined : decodeHtmlEntities(description),
    images: jsonLdImageUrls(node.image),
    prepTime: parseIsoDuration(firstText(node.prepTime ?? node.performTime)),
    cookTime: parseIsoDuration(firstText(node.cookTime)),
    totalTime: parseIsoDuration(firstText(node.totalTime)),
    servings: pickRecipeYield(node.recipeYield),
    // "ingredients" is the older name of the property.
    ingredients: lines.length > 0 ? lines : ingredientLines(node.ingredients),
    instructions: instructionsToHtml(node.recipeInstructions),
    categories: jsonLdCategories(node).map(decodeHtmlEntities),
    rating: ratingOutOfTen(node.aggregateRating),
  });
}
