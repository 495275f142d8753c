// What a web page or the browser extension hands over as a recipe.

export type ScrapedRecipe = {
  readonly title: string;
  readonly description?: string;
  /** Picture addresses in preference order, as the page wrote them. */
  readonly images: readonly string[];
  readonly prepTime?: string;
  readonly cookTime?: string;
  readonly totalTime?: string;
  readonly servings?: string;
  readonly ingredients: readonly string[];
  /** The method as HTML; may be empty. */
  readonly instructions: string;
  readonly categories: readonly string[];
  /** 0–10; 0 means none. */
  readonly rating: number;
};

export type ExtractionSource = "jsonld" | "microdata" | "heuristic";

export type ExtractionResult =
  | { readonly success: true; readonly data: ScrapedRecipe; readonly source: ExtractionSource }
  | { readonly success: false; readonly error: string };

type Fields = { -readonly [K in keyof ScrapedRecipe]: ScrapedRecipe[K] | undefined };

/** The recipe in one key order, optional fields left out when they have no value. */
export function scrapedRecipe(fields: Fields): ScrapedRecipe {
  const recipe: Record<string, unknown> = {};
  for (const key of KEY_ORDER) if (fields[key] !== undefined) recipe[key] = fields[key];
  return recipe as ScrapedRecipe;
}

const KEY_ORDER = [
  "title",
  "description",
  "images",
  "prepTime",
  "cookTime",
  "totalTime",
  "servings",
  "ingredients",
  "instructions",
  "categories",
  "rating",
] as const satisfies readonly (keyof ScrapedRecipe)[];
