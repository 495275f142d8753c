// schema.org Recipe microdata: itemprop attributes under a Recipe item.

import { decodeHtmlEntities, stepListHtml } from "./html-text.ts";
import { scrapedRecipe, type ScrapedRecipe } from "./scraped-recipe.ts";
import { parseIsoDuration, ratingOnTen } from "./values.ts";

const ROOT = '[itemtype*="schema.org/Recipe"], [itemtype*="Recipe"]';

// Property names come from this file only, never from the page.
const byProp = (name: string) => `[itemprop="${name}"]`;

const attribute = (element: Element, name: string): string | undefined => {
  const value = element.getAttribute(name);
  return value === null || value === "" ? undefined : value;
};

const trimmedText = (element: Element): string => (element.textContent ?? "").trim();

/** The first descendant's value: its `content` (decoded), `datetime` or `src`, else its trimmed text. */
export function microdataProp(element: Element, name: string): string | undefined {
  const found = element.querySelector(byProp(name));
  if (found === null) return undefined;
  const content = attribute(found, "content");
  if (content !== undefined) return decodeHtmlEntities(content);
  return attribute(found, "datetime") ?? attribute(found, "src") ?? trimmedText(found);
}

/** Every descendant's `content` (decoded) or trimmed text; empty values dropped. */
export function microdataProps(element: Element, name: string): string[] {
  return [...element.querySelectorAll(byProp(name))]
    .map((found) => {
      const content = attribute(found, "content");
      return content === undefined ? trimmedText(found) : decodeHtmlEntities(content);
    })
    .filter((value) => value !== "");
}

/** Picture addresses of every "image" property, as written; empty and repeated ones dropped. */
export function microdataImages(root: Element): string[] {
  const urls = [...root.querySelectorAll(byProp("image"))].map(
    (image) => image.getAttribute("content") ?? image.getAttribute("src") ?? image.getAttribute("href") ?? "",
  );
  return [...new Set(urls.filter((url) => url !== ""))];
}

function instructions(root: Element): string {
  const steps = [...root.querySelectorAll(byProp("recipeInstructions"))].flatMap((block) => {
    const texts = [...block.querySelectorAll(byProp("text"))];
    return texts.length > 0 ? texts.map(trimmedText) : [trimmedText(block)];
  });
  return stepListHtml(steps);
}

function rating(root: Element): number {
  const aggregate = root.querySelector(byProp("aggregateRating"));
  if (aggregate === null) return 0;
  const value = microdataProp(aggregate, "ratingValue");
  return value === undefined ? 0 : ratingOnTen(value, microdataProp(aggregate, "bestRating") || "5");
}

function categories(root: Element): string[] {
  const keywords = (microdataProp(root, "keywords") ?? "").split(",").map((part) => part.trim());
  const all = [...microdataProps(root, "recipeCategory"), ...microdataProps(root, "recipeCuisine"), ...keywords];
  return [...new Set(all.filter((text) => text !== ""))];
}

const duration = (root: Element, name: string, fallback?: string): string | undefined =>
  parseIsoDuration(microdataProp(root, name) ?? (fallback === undefined ? undefined : microdataProp(root, fallback)));

/** The first Recipe item of the document; none without one or without a name. */
export function extractMicrodataRecipe(document: Document): ScrapedRecipe | undefined {
  const root = document.querySelector(ROOT);
  if (root === null) return undefined;
  const title = microdataProp(root, "name");
  if (title === undefined || title === "") return undefined;
  const lines = microdataProps(root, "recipeIngredient");
  return scrapedRecipe({
    title,
    description: microdataProp(root, "description"),
    images: microdataImages(root),
    prepTime: duration(root, "prepTime", "performTime"),
    cookTime: duration(root, "cookTime"),
    totalTime: duration(root, "totalTime"),
    servings: microdataProp(root, "recipeYield"),
    ingredients: lines.length > 0 ? lines : microdataProps(root, "ingredients"),
    instructions: instructions(root),
    categories: categories(root),
    rating: rating(root),
  });
}
