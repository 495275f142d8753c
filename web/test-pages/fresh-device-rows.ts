// The rows of the fresh-device benchmark, shared by the Node side that fills
// the relay and the browser worker that writes the same changes directly:
// recipes as the application inserts them, and the one-transaction
// `applyChangesToDb` of them on an empty store.
import type { DbChange, DbSchema, ValidDbChangeValues } from "../store/core/changes.ts";
import { createId } from "../store/core/id.ts";
import { createRandomBytes } from "../store/core/random.ts";
import { getOrThrow } from "../store/core/result.ts";
import { ensureDbSchema } from "../store/core/schema.ts";
import { sql } from "../store/core/sql.ts";
import type { Sqlite } from "../store/core/sqlite.ts";
import { applyChangesToDb, timestampIndexWrites } from "../store/sync/apply.ts";
import type { ChangeMessage } from "../store/sync/outbox.ts";
import { createAppOwner } from "../store/sync/owner.ts";
import { createTimestampStorage, createTimestampStorageTables } from "../store/sync/timestamp-storage.ts";
import { createTimestamp, type Counter, type Millis, type NodeId } from "../store/sync/timestamp.ts";
import { createQuarantineTable, createStoreTables } from "../store/worker/store-tables.ts";
import { appSchema } from "../model/schema.ts";

/** The application's recipe table, as the store's worker is given it. */
export const recipeTableSchema: DbSchema = {
  tables: { recipes: new Set(Object.keys(appSchema.recipes).filter((c) => c !== "id")) },
  indexes: [],
};

/** What the application writes for a recipe: its title, a short method and a rating. */
export const freshRecipeValues = (n: number) => ({ title: `Recipe number ${n}`, method: "<p>Stir, then bake for twenty minutes.</p>", rating: n % 6 });

export const freshRecipe = (n: number): DbChange =>
  ({
    table: "recipes",
    id: createId(),
    values: freshRecipeValues(n) as unknown as ValidDbChangeValues,
    isInsert: true,
    isDelete: null,
  }) as DbChange;

/** `count` recipe inserts stamped by one other device, as a fresh device receives them. */
export const freshRecipeMessages = (count: number): ChangeMessage[] => {
  const node = "00000000000000aa" as NodeId;
  return Array.from({ length: count }, (_unused, i) => {
    const { ownerId: _, ...change } = freshRecipe(i);
    return { timestamp: createTimestamp({ millis: (1_700_000_000_000 + i) as Millis, counter: 0 as Counter, nodeId: node }), change };
  });
};

/** Milliseconds of one transaction of `applyChangesToDb` of `count` recipes on the empty store `sqlite`. */
export function timeApplyChangesToDb(sqlite: Sqlite, count: number): number {
  const owner = createAppOwner(createRandomBytes().create(32));
  getOrThrow(createStoreTables({ sqlite, createTimestampStorageTables })(owner, new Uint8Array(16)));
  getOrThrow(ensureDbSchema({ sqlite })(recipeTableSchema));
  getOrThrow(createQuarantineTable({ sqlite }));
  const storage = createTimestampStorage({ sqlite, random: { next: Math.random } }, { onStorageError: () => undefined });
  const apply = applyChangesToDb({ sqlite, dbSchema: recipeTableSchema, timestampIndex: timestampIndexWrites({ sqlite }, storage) });
  const messages = freshRecipeMessages(count);
  const started = performance.now();
  getOrThrow(sqlite.transaction(() => apply(owner.id, messages)));
  const ms = performance.now() - started;
  const rows = getOrThrow(sqlite.exec(sql`select count(*) as n from recipes;`)).rows[0]?.n;
  if (rows !== count) throw new Error(`applyChangesToDb wrote ${String(rows)} of ${count} recipes`);
  return ms;
}
