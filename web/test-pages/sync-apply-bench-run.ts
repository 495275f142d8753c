// The change-application benchmark, shared by Node and the browser worker:
// one local mutation of `changes` inserts of eight columns each, applied in one
// transaction with history, timestamp index, usage and clock, `runs` times into
// the same growing store. Answers the median column values written per second
// (each change writes its eight columns and "createdAt").
import type { DbChange, DbSchema, ValidDbChangeValues } from "../store/core/changes.ts";
import type { SqliteValue } from "../store/core/columns.ts";
import { createConsole } from "../store/core/console.ts";
import { createRandomBytes } from "../store/core/random.ts";
import { createId } from "../store/core/id.ts";
import { err, getOrThrow, ok } from "../store/core/result.ts";
import { ensureDbSchema } from "../store/core/schema.ts";
import { sql } from "../store/core/sql.ts";
import type { Sqlite } from "../store/core/sqlite.ts";
import { createQuarantineTable, createStoreTables } from "../store/worker/store-tables.ts";
import { applyChanges, applyChangesToDb, timestampIndexWrites, type ApplyChangesDeps, type TimestampIndexWrites } from "../store/sync/apply.ts";
import { createClock } from "../store/sync/clock.ts";
import { transactionWithOutbox, type ChangeMessage } from "../store/sync/outbox.ts";
import { createAppOwner, ownerIdToOwnerIdBytes, type AppOwner } from "../store/sync/owner.ts";
import { createTimestampStorage, createTimestampStorageTables } from "../store/sync/timestamp-storage.ts";
import { createInitialTimestamp, sendTimestamp, timestampToBytes } from "../store/sync/timestamp.ts";
import type { StoreWorkerContext } from "../store/worker/context.ts";
import { runQueries } from "../store/worker/handle-queries.ts";
import { createQueryKey } from "../store/worker/query-key.ts";
import { diffRows } from "../store/worker/row-diff.ts";

const columns = ["title", "description", "servings", "rating", "prepTime", "cookTime", "source", "image"] as const;
const schema: DbSchema = { tables: { recipes: new Set(columns) }, indexes: [] };

export type ApplyBenchResult = {
  readonly columnValuesPerSecond: number;
  readonly msPerMutation: number;
  /** Microseconds per unit of each layer, measured on the same store after the runs. */
  readonly layers: Readonly<Record<ApplyLayer, number>>;
};

export type ApplyLayer = "columnValuesWithoutIndex" | "timestampIndexAppend" | "usageUpdate" | "runQueries10" | "diffRows50";

export function runApplyBench(sqlite: Sqlite, changeCount: number, runs: number): ApplyBenchResult {
  const randomBytes = createRandomBytes();
  const owner = createAppOwner(randomBytes.create(32));
  const initial = createInitialTimestamp({ randomBytes });
  getOrThrow(
    sqlite.transaction(() => {
      getOrThrow(createStoreTables({ sqlite, createTimestampStorageTables })(owner, timestampToBytes(initial)));
      getOrThrow(ensureDbSchema({ sqlite })(schema));
      return createQuarantineTable({ sqlite });
    }),
  );
  const storage = createTimestampStorage(
    { sqlite, random: { next: Math.random } },
    {
      onStorageError: (error) => {
        throw new Error(JSON.stringify(error));
      },
    },
  );
  const deps: ApplyChangesDeps = {
    sqlite,
    dbSchema: schema,
    timestampIndex: timestampIndexWrites({ sqlite }, storage),
    console: createConsole(),
    clock: createClock({ sqlite, randomBytes })(initial),
    appOwnerId: owner.id,
    time: { now: Date.now },
    timestampConfig: {},
  };
  const image = Uint8Array.from({ length: 64 }, (_, i) => (i * 7) & 0xff);
  const mutation = (): DbChange[] =>
    Array.from({ length: changeCount }, (_, i) => ({
      table: "recipes",
      id: createId(randomBytes),
      values: {
        title: `Recipe number ${i}`,
        description: "A short description of the dish.",
        servings: i % 12,
        rating: i % 10,
        prepTime: "15 min",
        cookTime: "1 h",
        source: "https://example.com/recipe",
        image,
      } satisfies Record<string, SqliteValue> as unknown as ValidDbChangeValues,
      isInsert: true,
      isDelete: null,
    }));

  let sent = 0;
  const apply = transactionWithOutbox({ sqlite, send: () => void sent++ });
  const times: number[] = [];
  for (let run = 0; run < runs; run++) {
    const changes = mutation();
    const start = performance.now();
    getOrThrow(apply((outbox) => applyChanges(deps)(changes, outbox)));
    times.push(performance.now() - start);
  }
  if (sent !== runs) throw new Error(`expected ${runs} sent groups, got ${sent}`);
  const history = getOrThrow(sqlite.exec(sql`select count(*) as n from quenli_history;`)).rows[0]?.n;
  if (history !== changeCount * runs * (columns.length + 1)) throw new Error(`unexpected history size ${String(history)}`);
  times.sort((a, b) => a - b);
  const median = times[Math.floor(runs / 2)]!;
  const columnValues = changeCount * (columns.length + 1);
  return { columnValuesPerSecond: columnValues / (median / 1000), msPerMutation: median, layers: measureLayers(sqlite, deps, mutation, owner, columnValues) };
}

const medianMicros = (runs: number, units: number, body: () => void): number => {
  const times: number[] = [];
  for (let run = -1; run < runs; run++) {
    const start = performance.now();
    body();
    if (run >= 0) times.push(((performance.now() - start) * 1000) / units);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)]!;
};

/** Each layer of the write and the read-back on its own, rolled back so the store stays as the runs left it. */
function measureLayers(
  sqlite: Sqlite,
  deps: ApplyChangesDeps,
  mutation: () => DbChange[],
  owner: AppOwner,
  columnValues: number,
): Record<ApplyLayer, number> {
  const rolledBack = (body: () => void) => {
    const undone = sqlite.transaction(() => {
      body();
      return err("undo" as const);
    });
    if (undone.ok || undone.error !== "undo") throw new Error("the layer run did not roll back");
  };
  const ownerBytes = ownerIdToOwnerIdBytes(owner.id);
  const noIndex: TimestampIndexWrites = { ...deps.timestampIndex, insertTimestamp: () => ok(), appendRun: () => () => ok(), updateUsage: () => ok() };
  let clock = deps.clock.get();
  const messages = (): ChangeMessage[] =>
    mutation().map(({ ownerId: _, ...change }) => {
      clock = getOrThrow(sendTimestamp(deps)(clock));
      return { timestamp: clock, change };
    });
  const timestamps = Array.from({ length: 1000 }, () => timestampToBytes((clock = getOrThrow(sendTimestamp(deps)(clock)))));
  const first = timestamps[0]!;
  const ctx = { sqlite, lastRows: new Map(), deps: { console: deps.console } } as unknown as StoreWorkerContext;
  const queries = Array.from({ length: 10 }, (_, k) =>
    createQueryKey({ sql: `select "id", "title", "servings", "rating" from "recipes" where "rating" % 10 = ? order by "title" limit 50`, parameters: [k] }),
  );
  const tabId = createId();
  runQueries(ctx, tabId, queries).commit();
  const rows = getOrThrow(sqlite.exec(sql`select "id", "title", "servings", "rating" from "recipes" order by "title" limit 50;`)).rows;
  const copy = rows.map((row) => ({ ...row }));
  return {
    columnValuesWithoutIndex: medianMicros(5, columnValues, () => {
      const batch = messages();
      rolledBack(() => getOrThrow(applyChangesToDb({ ...deps, timestampIndex: noIndex })(owner.id, batch)));
    }),
    timestampIndexAppend: medianMicros(5, timestamps.length, () =>
      rolledBack(() => {
        // As a batch appends them: one run, its tail's spans kept in memory.
        const append = deps.timestampIndex.appendRun(ownerBytes);
        for (const t of timestamps) getOrThrow(append(t));
      }),
    ),
    usageUpdate: medianMicros(5, 1000, () =>
      rolledBack(() => {
        for (let i = 0; i < 1000; i++) getOrThrow(deps.timestampIndex.updateUsage(ownerBytes, 1, first, timestamps[i]!));
      }),
    ),
    runQueries10: medianMicros(21, 1, () => void runQueries(ctx, tabId, queries).commit()),
    diffRows50: medianMicros(5, 1000, () => {
      for (let i = 0; i < 1000; i++) diffRows(rows, copy);
    }),
  };
}
