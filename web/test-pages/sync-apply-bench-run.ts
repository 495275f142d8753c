// The change-application benchmark, shared by Node and the browser worker:
// one local mutation of `changes` inserts of eight columns each, applied in one
// transaction with history, timestamp index, usage and clock, `runs` times into
// the same growing store. Answers the median column values written per second
// (each change writes its eight columns and "createdAt").
import type { DbChange, DbSchema, ValidDbChangeValues } from "../store/core/changes.ts";
import type { SqliteValue } from "../store/core/columns.ts";
import { createConsole } from "../store/core/console.ts";
import { createId } from "../store/core/id.ts";
import { createRandomBytes } from "../store/core/random.ts";
import { getOrThrow } from "../store/core/result.ts";
import { ensureDbSchema } from "../store/core/schema.ts";
import { sql } from "../store/core/sql.ts";
import type { Sqlite } from "../store/core/sqlite.ts";
import { createQuarantineTable, createStoreTables } from "../store/worker/store-tables.ts";
import { applyChanges, timestampIndexWrites } from "../store/sync/apply.ts";
import { createClock } from "../store/sync/clock.ts";
import { transactionWithOutbox } from "../store/sync/outbox.ts";
import { createAppOwner } from "../store/sync/owner.ts";
import { createTimestampStorage, createTimestampStorageTables } from "../store/sync/timestamp-storage.ts";
import { createInitialTimestamp, timestampToBytes } from "../store/sync/timestamp.ts";

const columns = ["title", "description", "servings", "rating", "prepTime", "cookTime", "source", "image"] as const;
const schema: DbSchema = { tables: { recipes: new Set(columns) }, indexes: [] };

export type ApplyBenchResult = { readonly columnValuesPerSecond: number; readonly msPerMutation: number };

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
  const deps = {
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
  return { columnValuesPerSecond: (changeCount * (columns.length + 1)) / (median / 1000), msPerMutation: median };
}
