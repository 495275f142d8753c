// Recipe index rows for tests: every column null unless given, tags and lines as plain texts.
import type { RecipeIndexRow } from "./recipe-search.ts";

let made = 0;

export function indexRow(fields: Partial<RecipeIndexRow> & { tagList?: string[]; lines?: string[] } = {}): RecipeIndexRow {
  const { tagList = [], lines = [], ...rest } = fields;
  const id = rest.id ?? `r${++made}`;
  return {
    id,
    title: "Untitled",
    rating: null,
    method: null,
    url: null,
    prepTime: null,
    cookTime: null,
    totalTime: null,
    createdAt: null,
    tags: tagList.map((tag, i) => ({ tag, id: `${id}t${i}` })),
    ingredients: lines.map((item, i) => ({ item, id: `${id}i${i}` })),
    images: [],
    ...rest,
  };
}
