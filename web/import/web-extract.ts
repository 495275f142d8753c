// A recipe from a page's HTML in three tiers: JSON-LD, microdata, then a guess
// from headings, meta tags and class names. The first tier that finds a recipe
// gives it; the fields it lacks are filled from the later tiers in turn.

import { extractHeuristicRecipe, readHeuristicRecipe, type HeuristicPart } from "./heuristic.ts";
import { parseFailedMessage, parseHtmlDocument } from "./html-text.ts";
import { extractJsonLdRecipe } from "./jsonld.ts";
import { extractMicrodataRecipe, readMicrodataRecipe } from "./microdata.ts";
import { scrapedRecipe, type ExtractionResult, type ExtractionSource, type ScrapedRecipe } from "./scraped-recipe.ts";

export const noRecipeMessage = "Could not extract recipe data from this page";
export const unknownErrorMessage = "Unknown error";

type FillableField = "ingredients" | "instructions" | "images" | "prepTime" | "cookTime" | "totalTime" | "servings";

type Tier = {
  readonly source: ExtractionSource;
  /** The tier's recipe, or none when it finds none. */
  readonly extract: (document: Document) => ScrapedRecipe | undefined;
  /** What the tier reads of the page even when that makes no recipe of its own. */
  readonly read: (document: Document, missing: readonly FillableField[]) => ScrapedRecipe | undefined;
  /** The fields this tier can fill in another's recipe. */
  readonly fills: readonly FillableField[];
};

const TIMES_AND_MORE: readonly FillableField[] = ["ingredients", "instructions", "images", "prepTime", "cookTime", "totalTime", "servings"];

const HEURISTIC_PARTS: readonly (FillableField & HeuristicPart)[] = ["ingredients", "instructions", "images"];

const TIERS: readonly Tier[] = [
  { source: "jsonld", extract: extractJsonLdRecipe, read: extractJsonLdRecipe, fills: TIMES_AND_MORE },
  { source: "microdata", extract: extractMicrodataRecipe, read: readMicrodataRecipe, fills: TIMES_AND_MORE },
  // The guess reads no times or yields.
  {
    source: "heuristic",
    extract: extractHeuristicRecipe,
    read: (document, missing) => readHeuristicRecipe(document, missing.filter((field) => HEURISTIC_PARTS.includes(field as HeuristicPart)) as HeuristicPart[]),
    fills: HEURISTIC_PARTS,
  },
];

/** Which tier gave each field of the recipe. */
export type FieldSources = { readonly [K in keyof ScrapedRecipe]?: ExtractionSource };

export type TieredExtraction = { readonly result: ExtractionResult; readonly sources: FieldSources };

const messageOf = (error: unknown): string => (error instanceof Error && error.message !== "" ? error.message : unknownErrorMessage);

const lacks = (recipe: ScrapedRecipe, field: FillableField): boolean => {
  const value = recipe[field];
  return value === undefined || value === "" || (Array.isArray(value) && value.length === 0);
};

/** The recipe with its empty fields filled from later tiers, and the tier of each field. */
function completed(document: Document, recipe: ScrapedRecipe, from: number): TieredExtraction {
  const fields: Record<string, unknown> = { ...recipe };
  const sources: Record<string, ExtractionSource> = {};
  const source = TIERS[from]!.source;
  for (const key of Object.keys(recipe)) sources[key] = source;
  for (const tier of TIERS.slice(from + 1)) {
    const missing = tier.fills.filter((field) => lacks(fields as ScrapedRecipe, field));
    if (missing.length === 0) continue;
    let other: ScrapedRecipe | undefined;
    try {
      other = tier.read(document, missing);
    } catch {
      // A tier that fails here fills nothing; the recipe in hand stands.
      continue;
    }
    if (other === undefined) continue;
    for (const field of missing) {
      if (lacks(other, field)) continue;
      fields[field] = other[field];
      sources[field] = tier.source;
    }
  }
  return { result: { success: true, data: scrapedRecipe(fields as ScrapedRecipe), source }, sources };
}

/**
 * The recipe of a page and the tier behind each of its fields. A tier that
 * fails (a page whose data breaks a reader) gives way to the next; when none
 * finds a recipe, the first failure is the answer.
 */
export function extractRecipeWithSources(html: string): TieredExtraction {
  let document: Document;
  try {
    document = parseHtmlDocument(html);
  } catch (error) {
    return { result: { success: false, error: messageOf(error) }, sources: {} };
  }
  if (document.querySelector("parsererror") !== null) return { result: { success: false, error: parseFailedMessage }, sources: {} };
  let failure: string | undefined;
  for (const [index, tier] of TIERS.entries()) {
    try {
      const data = tier.extract(document);
      if (data !== undefined) return completed(document, data, index);
    } catch (error) {
      failure ??= messageOf(error);
    }
  }
  return { result: { success: false, error: failure ?? noRecipeMessage }, sources: {} };
}

/** The recipe of a page, from the first tier that finds one, completed by the later tiers. */
export const extractRecipeFromHtml = (html: string): ExtractionResult => extractRecipeWithSources(html).result;
