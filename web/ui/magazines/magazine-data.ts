// Magazines on the store and over the page's recipe summaries. Stored
// collections are live queries; the summaries are copied every 2 s by one feed
// per page, which every card and list reads. A re-read that finds the same
// summaries notifies nobody, and each hook keeps its last result while its own
// selection is unchanged, so an idle library costs no render.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useQuenli, useQuery, type Query } from "../../store/client/index.ts";
import { NonEmptyString1000 } from "../../store/core/index.ts";
import { inListOrder } from "../../model/list-order.ts";
import { perStore, perStoreKey } from "../../model/per-store.ts";
import type { RecipeSummary } from "../../model/recipe-search.ts";
import type { AppSchema, CollectionId, RecipeId } from "../../model/schema.ts";
import type { AppStore } from "../../model/store-setup.ts";
import { useDelayedValue } from "../foundation/delayed-call.ts";
import { useRecipeLibrary, type RecipeLibrary } from "../recipes/recipe-library.ts";
import {
  SEARCH_DEBOUNCE_MS,
  SUMMARY_POLL_MS,
  SUMMARY_REREAD_MS,
  buildAutoMagazines,
  collectionFromRow,
  keepSameList,
  keepSameMagazines,
  smartMagazineRecipes,
  withinLimit,
  recipeMinutes,
  type AutoMagazine,
  type Collection,
  type CollectionRow,
  type SmartCriteria,
} from "./magazine-rules.ts";

// ---------------------------------------------------------------- stored magazines

const collectionsQuery = perStore(
  (store: AppStore) =>
    store.createQuery((db) =>
      db
        .selectFrom("collections")
        .select(["id", "name", "description", "isSmart", "smartCriteria"])
        .where("isDeleted", "is not", 1)
        .where("name", "is not", null)
        .orderBy("createdAt", "desc")
        .orderBy("id", "desc"),
    ) as Query<CollectionRow>,
);

const collectionQuery = perStoreKey(
  (store: AppStore, id: CollectionId) =>
    store.createQuery((db) =>
      db
        .selectFrom("collections")
        .select(["id", "name", "description", "isSmart", "smartCriteria"])
        .where("id", "=", id)
        .where("isDeleted", "is not", 1)
        .where("name", "is not", null)
        .limit(1),
    ) as Query<CollectionRow>,
);

export type CollectionItem = { readonly id: string; readonly recipeId: RecipeId };

// Items whose recipe is live; the recipe may not have its summary yet.
const collectionItemsQuery = perStoreKey(
  (store: AppStore, id: CollectionId) =>
    store.createQuery((db) =>
      inListOrder(
        db
          .selectFrom("collectionItems")
          .innerJoin("recipes", "recipes.id", "collectionItems.recipeId")
          .select(["collectionItems.id as id", "collectionItems.recipeId as recipeId"])
          .where("collectionItems.collectionId", "=", id)
          .where("collectionItems.isDeleted", "is not", 1)
          .where("recipes.isDeleted", "is not", 1),
        "collectionItems",
      ),
    ) as Query<CollectionItem>,
);

// Rows keep their identity while unchanged, so each is read into a collection once.
const collections = new WeakMap<CollectionRow, Collection>();
const collectionOf = (row: CollectionRow): Collection => {
  let found = collections.get(row);
  if (found === undefined) collections.set(row, (found = collectionFromRow(row)));
  return found;
};

/** Live collections, newest first. Suspends until they are loaded. */
export function useCollections(): readonly Collection[] {
  const store = useQuenli<AppSchema>();
  const rows = useQuery(collectionsQuery(store));
  return useMemo(() => rows.map(collectionOf), [rows]);
}

export type CollectionWithItems = {
  readonly collection: Collection | null;
  readonly items: readonly CollectionItem[];
  readonly recipeIds: readonly RecipeId[];
};

export function useCollection(id: CollectionId): CollectionWithItems {
  const store = useQuenli<AppSchema>();
  const row = useQuery(collectionQuery(store, id))[0];
  const items = useQuery(collectionItemsQuery(store, id));
  return useMemo(
    () => ({ collection: row === undefined ? null : collectionOf(row), items, recipeIds: items.map((item) => item.recipeId) }),
    [row, items],
  );
}

/** Writes a smart collection; null when the name or the row is refused, and then nothing is written. */
export function createSmartCollection(store: AppStore, name: string, criteria: SmartCriteria): CollectionId | null {
  if (!NonEmptyString1000.is(name)) return null;
  const row = { name, description: null, isSmart: 1 as const, smartCriteria: JSON.stringify(criteria) };
  if (!store.insert("collections", row, { onlyValidate: true }).ok) return null;
  const inserted = store.insert("collections", row);
  return inserted.ok ? inserted.value.id : null;
}

export function useCreateSmartCollection(): (name: string, criteria: SmartCriteria) => CollectionId | null {
  const store = useQuenli<AppSchema>();
  return useCallback((name: string, criteria: SmartCriteria) => createSmartCollection(store, name, criteria), [store]);
}

/** Hides the collection; its items and recipes stay. */
export function useDeleteCollection(id: CollectionId): () => void {
  const store = useQuenli<AppSchema>();
  return useCallback(() => void store.update("collections", { id, isDeleted: 1 }), [store, id]);
}

// ---------------------------------------------------------------- summary feed

export type SummaryFeed = {
  readonly subscribe: (listener: () => void) => () => void;
  /** The summaries of the last re-read. */
  readonly current: () => readonly RecipeSummary[];
  /** Copies the summaries again; listeners hear of it only when one was added, replaced or removed. */
  readonly reread: () => void;
};

export function createSummaryFeed(library: Pick<RecipeLibrary, "getAllRecipeSummaries">, intervalMs = SUMMARY_REREAD_MS): SummaryFeed {
  let summaries: readonly RecipeSummary[] = library.getAllRecipeSummaries();
  const listeners = new Set<() => void>();
  let timer: ReturnType<typeof setInterval> | null = null;
  const reread = (): void => {
    const next = keepSameList(summaries, library.getAllRecipeSummaries());
    if (next === summaries) return;
    summaries = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    subscribe(listener) {
      listeners.add(listener);
      timer ??= setInterval(reread, intervalMs);
      // A new reader reads at once; the others hear of what it found.
      reread();
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0 && timer !== null) {
          clearInterval(timer);
          timer = null;
        }
      };
    },
    current() {
      // Nobody listens, so nobody re-reads: read now.
      if (listeners.size === 0) summaries = keepSameList(summaries, library.getAllRecipeSummaries());
      return summaries;
    },
    reread,
  };
}

const feeds = new WeakMap<RecipeLibrary, SummaryFeed>();

/** The one feed of a library, shared by every reader of it. */
export function summaryFeedOf(library: RecipeLibrary): SummaryFeed {
  let feed = feeds.get(library);
  if (feed === undefined) feeds.set(library, (feed = createSummaryFeed(library)));
  return feed;
}

export const useSummaryFeed = (): SummaryFeed => summaryFeedOf(useRecipeLibrary());

type Selection<T> = { readonly from: readonly RecipeSummary[] | null; readonly select: unknown; readonly value: T };

/**
 * `select` over the fed summaries, worked out again only after a re-read found
 * a change or `select` changed, and rendering again only when `keep` gives a new value.
 */
function useFedSelection<T>(select: (summaries: readonly RecipeSummary[]) => T, keep: (previous: T, next: T) => T, empty: T): T {
  const feed = useSummaryFeed();
  const last = useRef<Selection<T>>({ from: null, select: null, value: empty });
  const getSnapshot = useCallback(() => {
    const summaries = feed.current();
    const { from, select: lastSelect, value } = last.current;
    if (from === summaries && lastSelect === select) return value;
    const next = keep(value, select(summaries));
    last.current = { from: summaries, select, value: next };
    return next;
  }, [feed, select, keep]);
  return useSyncExternalStore(feed.subscribe, getSnapshot, getSnapshot);
}

const NO_SUMMARIES: readonly RecipeSummary[] = [];
const NO_MAGAZINES: readonly AutoMagazine[] = [];
const keepList = <T,>(previous: readonly T[], next: readonly T[]) => keepSameList(previous, next);
const everySummary = (summaries: readonly RecipeSummary[]) => summaries;

/** All summaries in summary order, read at once and every 2 s. */
export function useAllRecipeSummaries(): readonly RecipeSummary[] {
  return useFedSelection(everySummary, keepList, NO_SUMMARIES);
}

/**
 * The summaries of the given recipes, in summary order. Worked out again when
 * the ids change and at every re-read that finds a change, so a magazine opened
 * before the summaries arrived fills in once they have.
 */
export function useRecipeSummariesByIds(ids: readonly RecipeId[]): readonly RecipeSummary[] {
  const select = useMemo(() => {
    const wanted = new Set(ids);
    return (summaries: readonly RecipeSummary[]) => summaries.filter((s) => wanted.has(s.id));
  }, [ids]);
  return useFedSelection(select, keepList, NO_SUMMARIES);
}

/** The summaries matching the criteria (none for null), read at once and every 2 s. */
export function useSmartMagazineRecipes(criteria: SmartCriteria | null): readonly RecipeSummary[] {
  // By value: a parent may hand over equal criteria as a new object.
  const key = criteria === null ? null : JSON.stringify(criteria);
  const select = useMemo(() => {
    const parsed = key === null ? null : (JSON.parse(key) as SmartCriteria);
    const remembered = new WeakMap<RecipeSummary, boolean>();
    return (summaries: readonly RecipeSummary[]) => smartMagazineRecipes(summaries, parsed, remembered);
  }, [key]);
  return useFedSelection(select, keepList, NO_SUMMARIES);
}

/** The generated magazines, worked out again after every re-read that finds a change. */
export function useAutoMagazines(): readonly AutoMagazine[] {
  return useFedSelection(buildAutoMagazines, keepSameMagazines, NO_MAGAZINES);
}

// ---------------------------------------------------------------- dialog search

export type RecipeSearchInput = {
  readonly query: string;
  readonly tags: readonly string[];
  readonly minRating: number;
  readonly limit?: number;
  readonly debounceMs?: number;
  /** Keeps recipes without a readable time or with at most this many minutes. */
  readonly maxMinutes?: number | null;
};

export type RecipeSearchResult = { readonly results: readonly RecipeSummary[]; readonly allTags: readonly string[] };

/**
 * The full-text search behind the smart-magazine preview: the text taken 150 ms
 * after it last changed, worked out again only when an input changes or the
 * summaries first exist (polled every 500 ms until then).
 */
export function useRecipeSearch({ query, tags, minRating, limit = 50, debounceMs = SEARCH_DEBOUNCE_MS, maxMinutes = null }: RecipeSearchInput): RecipeSearchResult {
  const { searchRecipes, getAllTags, summaryCount } = useRecipeLibrary();
  const settledQuery = useDelayedValue(query, debounceMs);
  const [loaded, setLoaded] = useState(() => summaryCount() > 0);
  useEffect(() => {
    if (loaded) return;
    const timer = setInterval(() => {
      if (summaryCount() > 0) setLoaded(true);
    }, SUMMARY_POLL_MS);
    return () => clearInterval(timer);
  }, [loaded, summaryCount]);
  return useMemo(() => {
    const found = searchRecipes({
      query: settledQuery,
      ...(tags.length === 0 ? {} : { tags }),
      ...(minRating > 0 ? { minRating } : {}),
      limit,
      suggest: true,
    });
    const results = maxMinutes === null ? found : found.filter((s) => withinLimit(recipeMinutes(s), maxMinutes));
    return { results, allTags: getAllTags() };
    // `loaded` recomputes once when the summaries first exist.
  }, [searchRecipes, getAllTags, settledQuery, tags, minRating, limit, maxMinutes, loaded]);
}
