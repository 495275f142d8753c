// A best guess for pages without structured data: headings, meta tags and class names.

import { decodeHtmlEntities, paragraphsHtml, stepItemsHtml } from "./html-text.ts";
import { scrapedRecipe, type ScrapedRecipe } from "./scraped-recipe.ts";

const INGREDIENTS = '[class*="ingredient" i], [id*="ingredient" i], ul';
const INSTRUCTIONS = '[class*="instruction" i], [class*="direction" i], [class*="method" i], [class*="steps" i]';
const MAX_INGREDIENT_LENGTH = 200;

const metaContent = (document: Document, selector: string): string | undefined => {
  const meta = document.querySelector(selector);
  return meta === null ? undefined : (meta.getAttribute("content") ?? "");
};

const trimmedText = (element: Element): string => (element.textContent ?? "").trim();

/** The og:image first, then pictures inside articles and recipe-named elements; repeats skipped. */
export function heuristicImages(document: Document): string[] {
  const urls = [metaContent(document, 'meta[property="og:image"]') ?? ""];
  for (const image of document.querySelectorAll("article img, [class*='recipe' i] img")) urls.push(image.getAttribute("src") ?? "");
  return [...new Set(urls.filter((url) => url !== ""))];
}

function title(document: Document): string {
  const heading = document.querySelector("h1");
  const text = heading === null ? (metaContent(document, 'meta[property="og:title"]') ?? document.title) : trimmedText(heading);
  return decodeHtmlEntities(text);
}

function ingredients(document: Document): string[] {
  const list = document.querySelector(INGREDIENTS);
  if (list === null) return [];
  return [...list.querySelectorAll("li")].map(trimmedText).filter((line) => line !== "" && line.length < MAX_INGREDIENT_LENGTH);
}

function instructions(document: Document): string {
  const block = document.querySelector(INSTRUCTIONS);
  if (block === null) return "";
  // Only the outermost items: a paragraph inside a list item is that item's text already.
  const outermost = (step: Element) => {
    const holder = step.parentElement?.closest("li, p") ?? null;
    return holder === null || holder === block || !block.contains(holder);
  };
  const steps = [...block.querySelectorAll("li, p")].filter(outermost);
  if (steps.length === 0) return paragraphsHtml(trimmedText(block));
  return `<ol>${stepItemsHtml(steps.map(trimmedText))}</ol>`;
}

/** A recipe from a title and ingredients or instructions; none without a title or both. */
export function extractHeuristicRecipe(document: Document): ScrapedRecipe | undefined {
  const name = title(document);
  if (name === "") return undefined;
  const lines = ingredients(document);
  const method = instructions(document);
  if (lines.length === 0 && method === "") return undefined;
  const og = metaContent(document, 'meta[property="og:description"]');
  const description = og ?? metaContent(document, 'meta[name="description"]');
  return scrapedRecipe({
    title: name,
    description: description === undefined ? undefined : decodeHtmlEntities(description),
    images: heuristicImages(document),
    prepTime: undefined,
    cookTime: undefined,
    totalTime: undefined,
    servings: undefined,
    ingredients: lines,
    instructions: method,
    categories: [],
    rating: 0,
  });
}
