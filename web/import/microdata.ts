// schema.org Recipe microdata: itemprop attributes under a Recipe item.

import { decodeHtmlEntities, elementLines, elementText, plainTextLine, stepListHtml } from "./html-text.ts";
import { joinAmountLines } from "./ingredient-lines.ts";
import { scrapedRecipe, type ScrapedRecipe } from "./scraped-recipe.ts";
import { parseIsoDuration, ratingOnTen } from "./values.ts";

const ROOT = '[itemtype*="schema.org/Recipe"], [itemtype*="Recipe"]';

// Property names come from this file only, never from the page. An itemprop
// may list several names.
const byProp = (name: string) => `[itemprop~="${name}"]`;

const attribute = (element: Element, name: string): string | undefined => {
  const value = element.getAttribute(name);
  return value === null || value === "" ? undefined : value;
};

// An element that starts an item of its own; pages that forget itemscope still give the type.
const ITEM = "[itemscope], [itemtype]";

/** Whether the property belongs to the item at `root`, not to an item nested in it (an author, a rating). */
const ownedBy = (found: Element, root: Element): boolean => {
  const holder = found.parentElement?.closest(ITEM) ?? null;
  return holder === null || holder === root || !root.contains(holder);
};

/** The item's own elements of a property, in document order. */
const ownProps = (root: Element, name: string): Element[] => [...root.querySelectorAll(byProp(name))].filter((found) => ownedBy(found, root));

/** The outermost own elements of a property: one nested inside another of the same name is part of it. */
const outermostProps = (root: Element, name: string): Element[] =>
  ownProps(root, name).filter((found) => {
    const holder = found.parentElement?.closest(byProp(name)) ?? null;
    return holder === null || !root.contains(holder);
  });

/** Each line a property shows: its `content` (decoded) as one line, else its text split at line breaks, blocks and list items. */
export function microdataLines(root: Element, name: string): string[] {
  return outermostProps(root, name).flatMap((found) => {
    const content = attribute(found, "content");
    if (content === undefined) return joinAmountLines(elementLines(found));
    const line = plainTextLine(content);
    return line === "" ? [] : [line];
  });
}

/** The item's first own property value: its `content` (decoded), `datetime` or `src`, else its trimmed text. */
export function microdataProp(element: Element, name: string): string | undefined {
  const found = ownProps(element, name)[0];
  if (found === undefined) return undefined;
  const content = attribute(found, "content");
  if (content !== undefined) return decodeHtmlEntities(content);
  return attribute(found, "datetime") ?? attribute(found, "src") ?? elementText(found);
}

/** Every own property's `content` (decoded) or trimmed text; empty values dropped. */
export function microdataProps(element: Element, name: string): string[] {
  return ownProps(element, name)
    .map((found) => {
      const content = attribute(found, "content");
      return content === undefined ? elementText(found) : decodeHtmlEntities(content);
    })
    .filter((value) => value !== "");
}

/** Picture addresses of the item's own "image" properties, as written; empty and repeated ones dropped. */
export function microdataImages(root: Element): string[] {
  const urls = ownProps(root, "image").map(
    (image) => image.getAttribute("content") ?? image.getAttribute("src") ?? image.getAttribute("href") ?? "",
  );
  return [...new Set(urls.filter((url) => url !== ""))];
}

function instructions(root: Element): string {
  const steps = outermostProps(root, "recipeInstructions").flatMap((block) => {
    const texts = microdataLines(block, "text");
    return texts.length > 0 ? texts : elementLines(block);
  });
  return stepListHtml(steps);
}

function rating(root: Element): number {
  const aggregate = ownProps(root, "aggregateRating")[0];
  if (aggregate === undefined) return 0;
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

/** What the first Recipe item of the document holds, its name empty when it has none; none without an item. */
export function readMicrodataRecipe(document: Document): ScrapedRecipe | undefined {
  const root = document.querySelector(ROOT);
  if (root === null) return undefined;
  const lines = microdataLines(root, "recipeIngredient");
  return scrapedRecipe({
    title: microdataProp(root, "name") ?? "",
    description: microdataProp(root, "description"),
    images: microdataImages(root),
    prepTime: duration(root, "prepTime", "performTime"),
    cookTime: duration(root, "cookTime"),
    totalTime: duration(root, "totalTime"),
    servings: microdataProp(root, "recipeYield"),
    ingredients: lines.length > 0 ? lines : microdataLines(root, "ingredients"),
    instructions: instructions(root),
    categories: categories(root),
    rating: rating(root),
  });
}

/** The first Recipe item of the document; none without one or without a name. */
export function extractMicrodataRecipe(document: Document): ScrapedRecipe | undefined {
  const recipe = readMicrodataRecipe(document);
  return recipe === undefined || recipe.title === "" ? undefined : recipe;
}
