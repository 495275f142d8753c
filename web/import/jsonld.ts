// schema.org Recipe data in JSON-LD script elements.

import { decodeHtmlEntities, escapeHtmlText, paragraphsHtml, stepListHtml } from "./html-text.ts";
import { scrapedRecipe, type ScrapedRecipe } from "./scraped-recipe.ts";
import { asList, asText, parseIsoDuration, pickRecipeYield, ratingOnTen } from "./values.ts";

type JsonObject = { readonly [key: string]: unknown };

const isObject = (value: unknown): value is JsonObject => typeof value === "object" && value !== null && !Array.isArray(value);

const hasType = (value: unknown, type: string): value is JsonObject => {
  if (!isObject(value)) return false;
  const declared = value["@type"];
  return declared === type || (Array.isArray(declared) && declared.includes(type));
};

/** Every JSON-LD node of the document in order: "@graph" members and list elements unwrapped. */
export function collectJsonLdNodes(document: Document): unknown[] {
  const nodes: unknown[] = [];
  for (const script of document.querySelectorAll('script[type="application/ld+json"]')) {
    let value: unknown;
    try {
      value = JSON.parse(script.textContent ?? "");
    } catch {
      continue;
    }
    if (isObject(value) && "@graph" in value) {
      const graph = value["@graph"];
      if (Array.isArray(graph)) nodes.push(...graph);
    } else if (Array.isArray(value)) nodes.push(...value);
    else nodes.push(value);
  }
  return nodes;
}

/** An object whose "@type" is "Recipe" or a list holding it. */
export const isRecipeNode = (node: unknown): node is JsonObject => hasType(node, "Recipe");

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

const stepText = (step: unknown): string => {
  if (isObject(step)) return asText(step.text ?? step.name ?? "", "a step").trim();
  return asText(step, "a step").trim();
};

const stepList = (steps: unknown): string => stepListHtml(asList(steps).map(stepText));

/** The method as HTML: HTML text as it is, plain text as paragraphs, steps and sections as ordered lists. */
export function instructionsToHtml(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") {
    const text = value.trim();
    return /<[a-z][\s\S]*>/i.test(text) ? text : paragraphsHtml(text);
  }
  // One step or section object reads as a list of one.
  const items = Array.isArray(value) ? value : isObject(value) ? [value] : null;
  if (items === null) return "";
  if (!items.some((item) => hasType(item, "HowToSection"))) return stepList(items);
  return items
    .map((item) => {
      if (hasType(item, "HowToSection")) {
        const name = item.name === undefined || item.name === null ? "" : asText(item.name, "a section name");
        return (name === "" ? "" : `<h3>${escapeHtmlText(name)}</h3>`) + stepList(item.itemListElement);
      }
      if (typeof item === "string" || hasType(item, "HowToStep")) return stepList([item]);
      return "";
    })
    .join("");
}

/** `ratingValue` out of `bestRating` (5 when missing) on a 0–10 scale; 0 when missing. */
export function ratingOutOfTen(aggregateRating: unknown): number {
  if (!isObject(aggregateRating)) return 0;
  const best = aggregateRating.bestRating;
  return ratingOnTen(aggregateRating.ratingValue, best === undefined || best === null ? 5 : best);
}

/** Categories, cuisines and keywords in that order; empty texts dropped, the first of duplicates kept. */
export function jsonLdCategories(node: JsonObject): string[] {
  const texts = (value: unknown, field: string) => asList(value).map((item) => asText(item, field));
  const keywords = typeof node.keywords === "string" ? node.keywords.split(",").map((part) => part.trim()) : texts(node.keywords, "keywords");
  const all = [...texts(node.recipeCategory, "recipeCategory"), ...texts(node.recipeCuisine, "recipeCuisine"), ...keywords];
  return [...new Set(all.filter((text) => text !== ""))];
}

const optionalText = (value: unknown, field: string): string | undefined =>
  value === undefined || value === null ? undefined : asText(value, field);

/** The first Recipe node of the document's JSON-LD; throws on a field of an unexpected kind. */
export function extractJsonLdRecipe(document: Document): ScrapedRecipe | undefined {
  const node = collectJsonLdNodes(document).find(isRecipeNode);
  if (node === undefined) return undefined;
  const name = optionalText(node.name, "name");
  const description = optionalText(node.description, "description");
  return scrapedRecipe({
    title: name === undefined ? "Untitled Recipe" : decodeHtmlEntities(name),
    description: description === undefined || description === "" ? undefined : decodeHtmlEntities(description),
    images: jsonLdImageUrls(node.image),
    prepTime: parseIsoDuration(optionalText(node.prepTime ?? node.performTime, "prepTime")),
    cookTime: parseIsoDuration(optionalText(node.cookTime, "cookTime")),
    totalTime: parseIsoDuration(optionalText(node.totalTime, "totalTime")),
    servings: pickRecipeYield(node.recipeYield),
    ingredients: asList(node.recipeIngredient).map((line) => decodeHtmlEntities(asText(line, "recipeIngredient"))),
    instructions: instructionsToHtml(node.recipeInstructions),
    categories: jsonLdCategories(node).map(decodeHtmlEntities),
    rating: ratingOutOfTen(node.aggregateRating),
  });
}
