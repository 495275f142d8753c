// Keeps the recipe summaries and their search index current with the store.
//
// The whole book is read once at start and indexed in slices, so the page stays
// responsive. After that only what changed is read again: every write the store
// applies, local or received, leaves rows in its history, so the rows written
// since the last look name the recipes to re-read. Re-running the whole book's
// query on every write would cost the store worker more than half a second at
// 10,000 recipes.
//
// Runs and removals share one queue. A recipe the store reports deleted is
// dropped at once and never indexed again while it stays deleted, even by a run
// that read it before the delete.

import { sql } from "kysely";
import { NonEmptyString1000, type InferType } from "../store/core/index.ts";
import { inListOrder } from "./list-order.ts";
import {
  jsonArrayFrom,
  writeMarkOf,
  writeMarkQuery,
  writtenRowIds,
  writtenRowsQuery,
  type Query,
  type Rows,
} from "../store/client/index.ts";
import type { ImageId, RecipeId } from "./schema.ts";
import { createRecipeSearch, type RecipeIndexRow, type RecipeSearch } from "./recipe-search.ts";
import type { AppStore } from "./store-setup.ts";

export type { RecipeIndexHit, RecipeIndexRow, RecipeSummary, SearchRecipeIndexOptions, SearchRecipesOptions, SearchSuggestions } from "./recipe-search.ts";

type StoreQueries = Pick<AppStore, "createQuery">;

/** Rows changed since an earlier look, by table, as the store's history records them. */
interface ChangedIds {
  readonly recipes: readonly string[];
  readonly ingredients: readonly string[];
  readonly recipeTags: readonly string[];
  readonly images: readonly string[];
}

// The relation of a recipe's pictures, typed as the column is.
const recipesRelation = "recipes" as InferType<typeof NonEmptyString1000>;

const idList = (ids: readonly string[]) => sql`(select value from json_each(${JSON.stringify(ids)}))`;

/**
 * The recipes those changed rows belong to. Only the kinds of row named are
 * asked about: an empty list's term would still read its whole table, and the
 * book's first read names recipes alone, once per page of the book.
 */
function changedRecipes(only: ChangedIds) {
  const terms = [
    only.recipes.length > 0 && sql`"recipes"."id" in ${idList(only.recipes)}`,
    only.ingredients.length > 0 && sql`"recipes"."id" in (select "recipeId" from "ingredients" where "id" in ${idList(only.ingredients)})`,
    only.recipeTags.length > 0 && sql`"recipes"."id" in (select "recipeId" from "recipeTags" where "id" in ${idList(only.recipeTags)})`,
    only.images.length > 0 &&
      sql`"recipes"."id" in (select "relationId" from "images" where "relation" = 'recipes' and "id" in ${idList(only.images)})`,
  ].filter((term) => term !== false);
  return terms.length === 0 ? sql<boolean>`0` : sql<boolean>`(${sql.join(terms, sql` or `)})`;
}

/**
 * Live recipes with a title, by title, with their lines, tags and picture ids;
 * with `only`, just the recipes those changed rows belong to.
 */
export const recipeIndexQuery = (store: StoreQueries, only?: ChangedIds): Query<RecipeIndexRow> =>
  store.createQuery((db) => {
    const live = db
      .selectFrom("recipes")
      .selectAll()
      .select((eb) => [
        jsonArrayFrom(
          inListOrder(
            eb
              .selectFrom("ingredients")
              .select(["item", "id"])
              .whereRef("ingredients.recipeId", "=", "recipes.id")
              .where("isDeleted", "is not", 1)
              .where("item", "is not", null),
            "ingredients",
          ),
        ).as("ingredients"),
        jsonArrayFrom(
          inListOrder(
            eb
              .selectFrom("recipeTags")
              .select(["tag", "id"])
              .whereRef("recipeTags.recipeId", "=", "recipes.id")
              .where("isDeleted", "is not", 1)
              .where("tag", "is not", null),
            "recipeTags",
          ),
        ).as("tags"),
        // Ids only: a picture's data can be 655 KB, read by the one view that shows it.
        jsonArrayFrom(
          inListOrder(
            eb
              .selectFrom("images")
              .select(["id"])
              .whereRef("images.relationId", "=", "recipes.id")
              .where("relation", "=", recipesRelation)
              .where("isDeleted", "is not", 1)
              .where("image", "is not", null)
              .where("image", "!=", "")
              .orderBy("sortOrder"),
            "images",
          ),
        ).as("images"),
      ])
      .where("isDeleted", "is not", 1)
      .where("title", "is not", null);
    return (only === undefined ? live : live.where(changedRecipes(only))).orderBy("title");
  }) as Query<RecipeIndexRow>;

/** Ids of the recipes `recipeIndexQuery` gives, in its order. */
const bookIdsQuery = (store: StoreQueries): Query<{ readonly id: string }> =>
  store.createQuery((db) => db.selectFrom("recipes").select("id").where("isDeleted", "is not", 1).where("title", "is not", null).orderBy("title"));

// Recipes per answer of the first read: about 50 KB, which the page receives
// (and passes on to its other tabs) within a few milliseconds.
const bookPage = 25;

/** Ids of the soft-deleted recipes. */
export const deletedRecipeIdsQuery = (store: StoreQueries): Query<{ readonly id: string }> =>
  store.createQuery((db) => db.selectFrom("recipes").select("id").where("isDeleted", "=", 1));

/** The data URL of one stored picture: one small query per shown picture. */
export const imageDataQuery = (store: StoreQueries, id: ImageId): Query<{ readonly image: string | null }> =>
  store.createQuery((db) => db.selectFrom("images").select("image").where("id", "=", id).where("isDeleted", "is not", 1));

/** The picture's data URL, or null while it loads and once it is gone. */
export const imageDataOf = (rows: Rows<{ readonly image: string | null }>): string | null => {
  const image = rows[0]?.image;
  return image === undefined || image === null || image === "" ? null : image;
};

// Values as the store gives them: texts, numbers, null, and lists of records from sub-selects.
function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => sameValue(x, b[i]));
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null || Array.isArray(a) || Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const rb = b as Record<string, unknown>;
  return ka.length === Object.keys(b).length && ka.every((k) => Object.hasOwn(rb, k) && sameValue((a as Record<string, unknown>)[k], rb[k]));
}

/** Gives the page a turn between slices of indexing work. */
export type YieldToPage = () => Promise<void>;

interface PageScheduler {
  readonly yield?: () => Promise<void>;
}

/** The page's own turn: `scheduler.yield`, which is not held back like a chain of timers. */
export const yieldToPageDefault: YieldToPage = () => {
  const scheduler = (globalThis as { scheduler?: PageScheduler }).scheduler;
  if (scheduler?.yield !== undefined) return scheduler.yield();
  return new Promise((resolve) => setTimeout(resolve, 0));
};

export interface RecipeIndexOptions {
  readonly yieldToPage?: YieldToPage;
  /** Milliseconds of indexing between two turns of the page. */
  readonly sliceMs?: number;
  readonly now?: () => number;
}


/**
 * The queue that writes rows into the summaries and the index. Each row is
 * judged against the row last indexed for its id: the very same object, or an
 * equal one, writes nothing.
 */
export function createIndexQueue(search: RecipeSearch, options: RecipeIndexOptions = {}) {
  const yieldToPage = options.yieldToPage ?? yieldToPageDefault;
  // Short slices: a slice ends only after the document it started, which can
  // take several times as long while the engine is still cold.
  const sliceMs = options.sliceMs ?? 4;
  const now = options.now ?? (() => performance.now());
  const lastRows = new Map<RecipeId, RecipeIndexRow>();
  // Which recipe a line, tag or picture belonged to when last indexed, so a row
  // moved to another recipe re-reads the one it left too.
  const parentOf = new Map<string, RecipeId>();
  const deleted = new Set<RecipeId>();
  const pendingRemovals: RecipeId[] = [];
  // Rows in the order the store answered them, so an older read never writes after a newer one.
  const tasks: (readonly RecipeIndexRow[])[] = [];
  const listeners = new Set<(ids: ReadonlySet<RecipeId>) => void>();
  let changed = new Set<RecipeId>();
  let running: Promise<void> | null = null;

  const notify = (): void => {
    if (changed.size === 0) return;
    const ids = changed;
    changed = new Set();
    for (const listener of listeners) listener(ids);
  };

  const applyRemovals = (): void => {
    for (const id of pendingRemovals.splice(0)) {
      if (!deleted.has(id)) continue;
      if (search.recipeSummaries.has(id)) changed.add(id);
      search.remove(id);
      lastRows.delete(id);
    }
  };

  const write = (row: RecipeIndexRow): void => {
    const id = row.id as RecipeId;
    if (deleted.has(id) || row.title === null) return;
    const last = lastRows.get(id);
    if (last !== undefined && (last === row || sameValue(last, row))) {
      lastRows.set(id, row);
      return;
    }
    search.put(row);
    lastRows.set(id, row);
    for (const child of [...(row.ingredients ?? []), ...(row.tags ?? []), ...(row.images ?? [])]) parentOf.set(child.id, id);
    changed.add(id);
  };

  const runTask = async (rows: readonly RecipeIndexRow[]): Promise<void> => {
    let i = 0;
    while (i < rows.length) {
      const end = now() + sliceMs;
      do write(rows[i++]!);
      while (i < rows.length && now() < end);
      notify();
      if (i < rows.length) {
        await yieldToPage();
        applyRemovals();
      }
    }
  };

  const pump = async (): Promise<void> => {
    // Begin after the caller has kept the promise, so the end below clears it.
    await Promise.resolve();
    for (;;) {
      applyRemovals();
      notify();
      const task = tasks.shift();
      if (task === undefined) break;
      await runTask(task);
    }
    running = null;
  };

  const start = (): Promise<void> => (running ??= pump());

  return {
    /** Indexes the rows after everything queued before. */
    run: (rows: readonly RecipeIndexRow[]): Promise<void> => {
      tasks.push(rows);
      return start();
    },
    /** The ids now deleted: each leaves the summaries and the index, and stays out until restored. */
    setDeleted: (ids: readonly RecipeId[]): Promise<void> => {
      const current = new Set(ids);
      for (const id of deleted) if (!current.has(id)) deleted.delete(id);
      for (const id of current) {
        if (deleted.has(id)) continue;
        deleted.add(id);
        pendingRemovals.push(id);
      }
      return start();
    },
    /** Recipes that a change of these rows may touch, as far as the page knows. */
    formerParents: (childIds: readonly string[]): RecipeId[] =>
      childIds.flatMap((id) => {
        const parent = parentOf.get(id);
        return parent === undefined ? [] : [parent];
      }),
    subscribe: (listener: (ids: ReadonlySet<RecipeId>) => void): (() => void) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    /** Resolves when the queue has nothing left to do. */
    idle: async (): Promise<void> => {
      while (running !== null) await running;
    },
  };
}

const tables = ["recipes", "ingredients", "recipeTags", "images"] as const;

/** The summaries and search of one store, kept current once started. */
export function createRecipeIndex(store: AppStore, options: RecipeIndexOptions = {}) {
  const search = createRecipeSearch();
  const queue = createIndexQueue(search, options);
  const deletedQuery = deletedRecipeIdsQuery(store);
  let started: Promise<void> | null = null;
  // Null until the whole book has been asked for: marks before that are covered by it.
  let lastMark: number | null = null;
  let refreshes: Promise<void> = Promise.resolve();

  const onDeleted = async (): Promise<void> => {
    const rows = await store.loadQuery(deletedQuery);
    await queue.setDeleted(rows.map((r) => r.id as RecipeId));
  };

  const refresh = async (after: number, upTo: number): Promise<void> => {
    const written = writtenRowIds(await store.loadQuery(writtenRowsQuery(after, upTo, tables)));
    if (written.size === 0) return;
    const ids = (table: (typeof tables)[number]): string[] => written.get(table) ?? [];
    const children = [...ids("ingredients"), ...ids("recipeTags"), ...ids("images")];
    const only: ChangedIds = {
      recipes: [...ids("recipes"), ...queue.formerParents(children)],
      ingredients: ids("ingredients"),
      recipeTags: ids("recipeTags"),
      images: ids("images"),
    };
    const rows = await store.loadQuery(recipeIndexQuery(store, only));
    await queue.run(rows);
  };

  const onMark = (): void => {
    if (lastMark === null) return;
    const mark = writeMarkOf(store.getQueryRows(writeMarkQuery));
    if (mark <= lastMark) return;
    const after = lastMark;
    lastMark = mark;
    refreshes = refreshes.then(() => refresh(after, mark));
  };

  const begin = async (): Promise<void> => {
    store.subscribeQuery(deletedQuery)(() => void onDeleted());
    store.subscribeQuery(writeMarkQuery)(onMark);
    // One message, run in this order: whatever is written after the mark is read again later.
    const [mark, deletedRows, ids] = store.loadQueries<Record<string, unknown>>([writeMarkQuery, deletedQuery, bookIdsQuery(store)]);
    lastMark = writeMarkOf((await mark) as Rows<{ readonly mark: number | null }>);
    void queue.setDeleted(((await deletedRows) as Rows<{ readonly id: string }>).map((r) => r.id as RecipeId));
    // Writes answered meanwhile have moved the mark already.
    onMark();
    // Page by page, so that no single answer takes the page long to receive;
    // one page read ahead of the indexing and no more, so that answers come no
    // faster than they are indexed, and not while the indexing waits.
    const book = ((await ids) as Rows<{ readonly id: string }>).map((r) => r.id);
    let indexed = Promise.resolve();
    for (let from = 0; from < book.length; from += bookPage) {
      const only: ChangedIds = { recipes: book.slice(from, from + bookPage), ingredients: [], recipeTags: [], images: [] };
      const rows = await store.loadQuery(recipeIndexQuery(store, only));
      await indexed;
      indexed = queue.run(rows);
    }
    await indexed;
  };

  return {
    ...search,
    /** Fills the summaries and the index and keeps them current; only the first call does anything. */
    startRecipeIndexing: (): Promise<void> => (started ??= begin()),
    /** Calls the listener with the ids whose summary was set or removed. */
    subscribeRecipeSummaries: queue.subscribe,
    /** Resolves when everything written so far has been read and indexed. */
    settled: async (): Promise<void> => {
      await started;
      for (let seen: Promise<void> | null = null; seen !== refreshes; ) {
        seen = refreshes;
        await seen;
      }
      await queue.idle();
    },
  };
}

export type RecipeIndex = ReturnType<typeof createRecipeIndex>;
