// A recipe from a page's HTML in three tiers: JSON-LD, microdata, then a guess
// from headings, meta tags and class names.

import { extractHeuristicRecipe } from "./heuristic.ts";
import { parseFailedMessage, parseHtmlDocument } from "./html-text.ts";
import { extractJsonLdRecipe } from "./jsonld.ts";
import { extractMicrodataRecipe } from "./microdata.ts";
import type { ExtractionResult, ExtractionSource, ScrapedRecipe } from "./scraped-recipe.ts";

export const noRecipeMessage = "Could not extract recipe data from this page";
export const unknownErrorMessage = "Unknown error";

const TIERS: readonly [ExtractionSource, (document: Document) => ScrapedRecipe | undefined][] = [
  ["jsonld", extractJsonLdRecipe],
  ["microdata", extractMicrodataRecipe],
  ["heuristic", extractHeuristicRecipe],
];

const messageOf = (error: unknown): string => (error instanceof Error && error.message !== "" ? error.message : unknownErrorMessage);

/**
 * The first tier that finds a recipe. A tier that fails (an odd value in the
 * page's data) gives way to the next; when none finds one, the first failure
 * is the answer.
 */
export function extractRecipeFromHtml(html: string): ExtractionResult {
  let document: Document;
  try {
    document = parseHtmlDocument(html);
  } catch (error) {
    return { success: false, error: messageOf(error) };
  }
  if (document.querySelector("parsererror") !== null) return { success: false, error: parseFailedMessage };
  let failure: string | undefined;
  for (const [source, extract] of TIERS) {
    try {
      const data = extract(document);
      if (data !== undefined) return { success: true, data, source };
    } catch (error) {
      failure ??= messageOf(error);
    }
  }
  return { success: false, error: failure ?? noRecipeMessage };
}
