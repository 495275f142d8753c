// Every live recipe twice in page memory: as a summary in a map by id, which lists,
// pickers and cards read without a store query, and as a document in a full-text
// index, which answers searches as the user types. Plain functions and state:
// what feeds it from the store lives in recipe-index.ts.

import { Charset, Document } from "flexsearch";
import { htmlText } from "./html-text.ts";
import { distinctTagTexts } from "./tag-texts.ts";
import type { ImageId, RecipeId } from "./schema.ts";
import { compareTitles } from "./title-order.ts";

export interface RecipeSummary {
  readonly id: RecipeId;
  readonly title: string;
  readonly rating: number;
  readonly prepTime?: string;
  readonly cookTime?: string;
  readonly totalTime?: string;
  readonly createdAt?: string;
  readonly tags: readonly string[];
  readonly ingredients: readonly string[];
  /** Ids of the recipe's pictures in display order; `useImageData` reads one. */
  readonly images: readonly ImageId[];
  readonly method?: string;
}

/** A row of the recipe index query: the recipe's columns and its lines, tags and pictures. */
export interface RecipeIndexRow {
  readonly id: string;
  readonly title: string | null;
  readonly rating: number | null;
  readonly method: string | null;
  readonly url: string | null;
  readonly prepTime: string | null;
  readonly cookTime: string | null;
  readonly totalTime: string | null;
  readonly createdAt: string | null;
  readonly ingredients?: ReadonlyArray<{ readonly item: string; readonly id: string }> | null;
  readonly tags?: ReadonlyArray<{ readonly tag: string; readonly id: string }> | null;
  readonly images?: ReadonlyArray<{ readonly id: string }> | null;
  readonly [column: string]: unknown;
}

/** The indexed text fields; hits are walked in this order. */
export const indexedFields = ["title", "method", "url", "prepTime", "cookTime", "totalTime", "tags", "ingredients"] as const;
export type IndexedField = (typeof indexedFields)[number];
const storedFields = ["id", "title", "rating", "prepTime", "cookTime", "totalTime", "createdAt"] as const;

type SearchDocument = {
  key: number;
  id: string;
  title: string;
  rating: number;
  prepTime: string | null;
  cookTime: string | null;
  totalTime: string | null;
  createdAt: string | null;
  method: string | null;
  url: string | null;
  tags: string[];
  ingredients: string[];
};

type FieldHits<Id> = ReadonlyArray<{ readonly field?: string; readonly tag?: string; readonly result: readonly Id[] }>;

// The part of the index this module uses, typed once here.
interface DocumentIndex {
  add(document: SearchDocument): unknown;
  remove(key: number): unknown;
  search(query: string, options: { limit: number; suggest?: boolean; tag?: Record<string, string[]> }): FieldHits<number>;
}

// Documents are keyed by a small number per recipe id, not by the id itself: the
// index then holds its hit lists as plain integer arrays, which it scans, merges
// and walks on every replace many times faster than lists of id strings.
const createDocumentIndex = (): DocumentIndex =>
  new Document({
    document: { id: "key", store: [...storedFields], index: [...indexedFields], tag: ["tags", "ingredients"] },
    tokenize: "full",
    resolution: 9,
    encoder: Charset.LatinBalance,
  } as never) as unknown as DocumentIndex;

const present = <K extends string>(key: K, value: string | null): { [P in K]?: string } =>
  (value === null ? {} : { [key]: value }) as { [P in K]?: string };

/** The summary of one index query row. */
export function summaryFromRow(row: RecipeIndexRow): RecipeSummary {
  return {
    id: row.id as RecipeId,
    title: row.title ?? "",
    rating: row.rating ?? 0,
    ...present("prepTime", row.prepTime),
    ...present("cookTime", row.cookTime),
    ...present("totalTime", row.totalTime),
    ...present("createdAt", row.createdAt),
    tags: distinctTagTexts((row.tags ?? []).map((t) => t.tag)),
    ingredients: (row.ingredients ?? []).map((i) => i.item),
    images: (row.images ?? []).map((i) => i.id as ImageId),
    ...present("method", row.method),
  };
}

const documentFromRow = (key: number, row: RecipeIndexRow, summary: RecipeSummary): SearchDocument => ({
  key,
  id: row.id,
  title: summary.title,
  rating: summary.rating,
  prepTime: row.prepTime,
  cookTime: row.cookTime,
  totalTime: row.totalTime,
  createdAt: row.createdAt,
  // Markup is not what users search for: only the method's words are indexed.
  method: row.method === null ? null : htmlText(row.method),
  url: row.url,
  tags: [...summary.tags],
  ingredients: [...summary.ingredients],
});

export interface SearchRecipesOptions {
  readonly query: string;
  readonly tags?: readonly string[];
  readonly limit?: number;
  readonly suggest?: boolean;
  readonly minRating?: number;
}

export interface SearchRecipeIndexOptions {
  readonly query: string;
  readonly tags?: readonly string[];
  /** Hits per field; a large number asks for every match. */
  readonly limit?: number;
}

/** A document of the direct search, with the fields it matched in. */
export interface RecipeIndexHit {
  readonly id: RecipeId;
  readonly fields: readonly IndexedField[];
}

export interface SearchSuggestions {
  readonly titles: readonly string[];
  readonly tags: readonly string[];
}

// Hits are per field, each in relevance order: walk them in field order, each id once.
function mergeFieldHits(hits: FieldHits<RecipeId>, keep: (id: RecipeId) => boolean = () => true): RecipeIndexHit[] {
  const byField = new Map(hits.map((h) => [h.field, h.result]));
  const merged = new Map<RecipeId, IndexedField[]>();
  for (const field of indexedFields) {
    for (const id of byField.get(field) ?? []) {
      if (!keep(id)) continue;
      const fields = merged.get(id);
      if (fields === undefined) merged.set(id, [field]);
      else fields.push(field);
    }
  }
  return [...merged].map(([id, fields]) => ({ id, fields }));
}

const byTitle = (a: RecipeSummary, b: RecipeSummary): number => compareTitles(a.title, b.title);
const byCodeUnits = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

// The index counts every query word in every field without a limit this high.
const everyHit = 2 ** 31 - 1;

export interface RecipeSearch {
  /** Summaries by id, in the order ids were first added. */
  readonly recipeSummaries: ReadonlyMap<RecipeId, RecipeSummary>;
  /** Replaces the id's document, then its summary. */
  readonly put: (row: RecipeIndexRow) => void;
  /** Drops the id's document and summary. */
  readonly remove: (id: RecipeId) => void;
  readonly getRecipeSummary: (id: RecipeId) => RecipeSummary | undefined;
  readonly getAllRecipeSummaries: () => RecipeSummary[];
  readonly getAllTags: () => string[];
  readonly searchRecipes: (options: SearchRecipesOptions) => RecipeSummary[];
  readonly getSearchSuggestions: (text: string, max?: number) => SearchSuggestions;
  readonly searchRecipeIndex: (options: SearchRecipeIndexOptions) => RecipeIndexHit[];
}

export function createRecipeSearch(): RecipeSearch {
  const summaries = new Map<RecipeId, RecipeSummary>();
  const index = createDocumentIndex();
  // A recipe keeps its key for the page's lifetime, also across a removal.
  const keys = new Map<RecipeId, number>();
  const idOfKey: RecipeId[] = [];
  const keyOf = (id: RecipeId): number => {
    let key = keys.get(id);
    if (key === undefined) {
      key = idOfKey.push(id) - 1;
      keys.set(id, key);
    }
    return key;
  };
  const search = (query: string, options: Parameters<DocumentIndex["search"]>[1]): FieldHits<RecipeId> =>
    index.search(query, options).map((h) => ({ ...h, result: h.result.map((key) => idOfKey[key]!) }));
  // How many summaries carry each tag, so tag lists need no walk over every recipe.
  const tagCounts = new Map<string, number>();
  let sortedTags: string[] | null = null;
  let sortedByTitle: RecipeSummary[] | null = null;

  const countTags = (tags: readonly string[], by: 1 | -1): void => {
    for (const tag of new Set(tags)) {
      const count = (tagCounts.get(tag) ?? 0) + by;
      if (count > 0) tagCounts.set(tag, count);
      else tagCounts.delete(tag);
    }
    sortedTags = null;
  };

  const forget = (id: RecipeId): void => {
    const old = summaries.get(id);
    if (old === undefined) return;
    countTags(old.tags, -1);
    summaries.delete(id);
  };

  const put = (row: RecipeIndexRow): void => {
    const summary = summaryFromRow(row);
    const key = keyOf(summary.id);
    // The index's own replace is this remove, then a second pass through add.
    if (summaries.has(summary.id)) index.remove(key);
    index.add(documentFromRow(key, row, summary));
    const old = summaries.get(summary.id);
    if (old !== undefined) countTags(old.tags, -1);
    summaries.set(summary.id, summary);
    countTags(summary.tags, 1);
    sortedByTitle = null;
  };

  const remove = (id: RecipeId): void => {
    const key = keys.get(id);
    if (key !== undefined) index.remove(key);
    forget(id);
    sortedByTitle = null;
  };

  // Tags that differ only in letter case are one tag (as a recipe's own are), in the spelling that sorts first.
  const getAllTags = (): string[] => (sortedTags ??= distinctTagTexts([...tagCounts.keys()].sort(byCodeUnits))).slice();

  const allByTitle = (): readonly RecipeSummary[] => (sortedByTitle ??= [...summaries.values()].sort(byTitle));

  const searchRecipes = ({ query, tags, limit = 50, suggest = true, minRating }: SearchRecipesOptions): RecipeSummary[] => {
    const blank = query.trim() === "";
    let found: readonly RecipeSummary[] = blank
      ? allByTitle()
      : mergeFieldHits(search(query, { limit, suggest }), (id) => summaries.has(id)).map(
          (hit) => summaries.get(hit.id)!,
        );
    if (tags !== undefined && tags.length > 0) {
      const wanted = new Set(tags.map((t) => t.toLowerCase()));
      found = found.filter((s) => s.tags.some((t) => wanted.has(t.toLowerCase())));
    }
    if (minRating !== undefined) found = found.filter((s) => s.rating >= minRating);
    // The blank query's list is already in title order.
    return (blank ? found.slice() : [...found].sort(byTitle)).slice(0, limit);
  };

  const getSearchSuggestions = (text: string, max = 5): SearchSuggestions => {
    if (text.trim() === "") return { titles: [], tags: [] };
    const needle = text.toLowerCase();
    const titles: string[] = [];
    for (const summary of summaries.values()) {
      if (titles.length >= max) break;
      if (summary.title.toLowerCase().includes(needle)) titles.push(summary.title);
    }
    return { titles, tags: getAllTags().filter((t) => t.toLowerCase().includes(needle)).slice(0, max) };
  };

  const searchRecipeIndex = ({ query, tags = [], limit = 100 }: SearchRecipeIndexOptions): RecipeIndexHit[] => {
    if (query.trim() === "") {
      if (tags.length === 0) return [];
      // Per listed tag in turn: a recipe with two of them is listed twice.
      return search("", { limit, tag: { tags: [...tags] } }).flatMap((group) => group.result.map((id) => ({ id, fields: ["tags" as const] })));
    }
    if (tags.length === 0) return mergeFieldHits(search(query, { limit }));
    if (tags.some((tag) => !tagCounts.has(tag))) return [];
    // Filtered here, not by the index: its tag filter gives nothing at all as soon
    // as one field has no tagged hit, even when another field has some.
    const tagged = (id: RecipeId): boolean => summaries.get(id)?.tags.some((t) => tags.includes(t)) ?? false;
    const hits = search(query, { limit: everyHit }).map((h) => ({ field: h.field, result: h.result.filter(tagged).slice(0, limit) }));
    return mergeFieldHits(hits);
  };

  return {
    recipeSummaries: summaries,
    put,
    remove,
    getRecipeSummary: (id) => summaries.get(id),
    getAllRecipeSummaries: () => [...summaries.values()],
    getAllTags,
    searchRecipes,
    getSearchSuggestions,
    searchRecipeIndex,
  };
}
