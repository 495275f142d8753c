// The store worker's side of the page protocol: a gate that holds messages back
// until the first "init" has opened the database, and one handler per message.

import { createAppOwner, mnemonicToOwnerSecret, type AppOwner } from "../sync/owner.ts";
import { createClock, type Clock } from "../sync/clock.ts";
import { bytesToTimestamp, createInitialTimestamp, timestampToBytes } from "../sync/timestamp.ts";
import type { Random } from "../sync/deps.ts";
import type { SyncOwner, Transport } from "../sync/transport.ts";
import { assert } from "../core/assert.ts";
import { DbChange, type DbSchema } from "../core/changes.ts";
import type { StoreConsole } from "../core/console.ts";
import type { DbWorker, DbWorkerConfig, DbWorkerError, DbWorkerInput, DbWorkerOutput, Query, QueryPatch, QueryPatches } from "./messages.ts";
import { eqBytes } from "../core/equal.ts";
import { createTransferableError, type SqliteError } from "../core/errors.ts";
import type { Id } from "../core/id.ts";
import { parseQueryKey } from "./query-key.ts";
import type { RandomBytes } from "../core/random.ts";
import { err, ok, type Result } from "../core/result.ts";
import { ensureDbSchema, execAll, getDbSchema } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import { explainSqliteQueryPlan, type CreateSqliteDriver, type Sqlite, type SqliteRow } from "../core/sqlite.ts";
import { createStoreTables, openDatabase, type CreateTimestampStorageTables } from "./store-tables.ts";
import type { Time } from "../core/time.ts";

/** The sync as the worker uses it; built inside the start's transaction. */
export interface StoreSync {
  /** One transaction; what `applyChanges` wrote in it is sent only once it committed. */
  readonly transaction: <T, E>(fn: () => Result<T, E>) => Result<T, E | SqliteError>;
  readonly applyChanges: (changes: readonly DbChange[]) => Result<void, DbWorkerError>;
  readonly useOwner: (use: boolean, owner: SyncOwner) => void;
  readonly dispose: () => void;
}

export interface CreateStoreSyncDeps {
  readonly sqlite: Sqlite;
  readonly console: StoreConsole;
  readonly randomBytes: RandomBytes;
  readonly time: Time;
  readonly random: Random;
  readonly clock: Clock;
  readonly dbSchema: DbSchema;
}

export interface CreateStoreSyncConfig {
  readonly appOwner: AppOwner;
  readonly transports: readonly Transport[];
  readonly maxDrift: number;
  readonly onError: (error: DbWorkerError) => void;
  /** Data from the relay was stored: every page runs its queries again. */
  readonly onReceive: () => void;
}

/** What the worker needs of the sync. */
export interface SyncPort {
  readonly createTimestampStorageTables: CreateTimestampStorageTables;
  readonly createSync: (deps: CreateStoreSyncDeps, config: CreateStoreSyncConfig) => Result<StoreSync, DbWorkerError>;
  /** Writes the held values whose table and column the schema now knows. */
  readonly applyQuarantinedValues: (deps: { readonly sqlite: Sqlite; readonly dbSchema: DbSchema }) => Result<void, DbWorkerError>;
}

export interface StoreWorkerDeps {
  /** Off until "init" switches it. */
  readonly console: StoreConsole;
  readonly createSqliteDriver: CreateSqliteDriver;
  readonly randomBytes: RandomBytes;
  readonly time: Time;
  /** The sync's reconnection delays. */
  readonly random: Random;
  readonly sync: SyncPort;
}

type Rows = readonly SqliteRow[];

export interface StoreWorkerContext {
  readonly deps: StoreWorkerDeps;
  readonly sqlite: Sqlite;
  readonly appOwner: AppOwner;
  readonly sync: StoreSync;
  /** Per tab, the rows last sent to that page for each query. */
  readonly lastRows: Map<Id, ReadonlyMap<Query, Rows>>;
  readonly post: (message: DbWorkerOutput) => void;
  /** Set by "reset": the old owner's data must not land in the new tables. */
  wasReset: boolean;
}

const valuesEqual = (a: unknown, b: unknown): boolean =>
  a instanceof Uint8Array && b instanceof Uint8Array ? eqBytes(a, b) : a === b;

const rowsEqual = (previous: SqliteRow, next: SqliteRow): boolean => {
  for (const column of Object.keys(previous)) if (!valuesEqual(previous[column], next[column])) return false;
  return true;
};

/** The patches that turn the rows a page has into the new ones. */
export const diffRows = (previous: Rows | undefined, next: Rows): QueryPatch[] => {
  if (previous === undefined || previous.length !== next.length) return [{ op: "replaceAll", value: next }];
  const patches: QueryPatch[] = [];
  for (let index = 0; index < next.length; index++) {
    const row = next[index]!;
    if (!rowsEqual(previous[index]!, row)) patches.push({ op: "replaceAt", index, value: row });
  }
  return next.length > 0 && patches.length === next.length ? [{ op: "replaceAll", value: next }] : patches;
};

export interface QueryRun {
  /** One entry per query that ran, in the order asked. */
  readonly queryPatches: QueryPatches[];
  /** The queries that failed, each with its error. */
  readonly failures: DbWorkerError[];
  /** Records the rows as sent; call it only once the patches are sure to be posted. */
  readonly commit: () => void;
}

/** Runs every query on its own, so that one failure spoils none of the others. */
export const runQueries = (ctx: StoreWorkerContext, tabId: Id, queries: readonly Query[]): QueryRun => {
  const old = ctx.lastRows.get(tabId) ?? new Map<Query, Rows>();
  const fresh = new Map<Query, Rows>();
  const queryPatches: QueryPatches[] = [];
  const failures: DbWorkerError[] = [];
  for (const query of queries) {
    const rows = runQuery(ctx, query);
    if (!rows.ok) {
      failures.push(rows.error);
      continue;
    }
    fresh.set(query, rows.value);
    // A key asked twice in one list is diffed against what the page had.
    queryPatches.push({ query, patches: diffRows(old.get(query), rows.value) });
  }
  return {
    queryPatches,
    failures,
    commit: () => {
      if (fresh.size > 0) ctx.lastRows.set(tabId, new Map([...old, ...fresh]));
    },
  };
};

const runQuery = (ctx: StoreWorkerContext, query: Query): Result<Rows, DbWorkerError> => {
  const parsed = parseQueryKey(query);
  if (!parsed.ok) return parsed;
  const result = ctx.sqlite.execReadOnly(parsed.value);
  if (!result.ok) return result;
  if (parsed.value.options?.logExplainQueryPlan === true) {
    const plan = explainSqliteQueryPlan(ctx.sqlite, ctx.deps.console, parsed.value);
    if (!plan.ok) return plan;
  }
  return ok(result.value.rows);
};

/** Tables whose name begins with "_" stay on this device: no timestamps, no history, never sent. */
export const isLocalOnlyTable = (table: string): boolean => table.startsWith("_");

export const applyLocalOnlyChange = (ctx: StoreWorkerContext, change: DbChange): Result<void, SqliteError> => {
  const table = sql.identifier(change.table);
  if (change.isDelete === true) return execAll(ctx.sqlite, [sql`delete from ${table} where id = ${change.id};`]);
  const columns: [string, DbChange["values"][string]][] = Object.entries(change.values);
  columns.push([change.isInsert ? "createdAt" : "updatedAt", ctx.deps.time.nowIso()]);
  if (change.isDelete === false) columns.push(["isDeleted", 0]);
  return execAll(
    ctx.sqlite,
    columns.map(([name, value]) => {
      const column = sql.identifier(name);
      return sql.prepared`insert into ${table} ("ownerId", "id", ${column}) values (${ctx.appOwner.id}, ${change.id}, ${value}) on conflict ("ownerId", "id") do update set ${column} = ${value};`;
    }),
  );
};

const postRun = (ctx: StoreWorkerContext, tabId: Id, run: QueryRun, onCompleteIds: readonly Id[], answerEmpty: boolean): void => {
  if (answerEmpty || run.queryPatches.length > 0) ctx.post({ type: "onQueryPatches", tabId, queryPatches: run.queryPatches, onCompleteIds });
};

const postFailures = (ctx: StoreWorkerContext, failures: readonly DbWorkerError[]): void => {
  for (const error of failures) ctx.post({ type: "onError", error });
};

type Handlers = { readonly [T in DbWorkerInput["type"]]?: (ctx: StoreWorkerContext, message: Extract<DbWorkerInput, { type: T }>) => void };

const handlers: Handlers = {
  getAppOwner: (ctx) => ctx.post({ type: "onGetAppOwner", appOwner: ctx.appOwner }),

  query: (ctx, { tabId, queries }) => {
    const run = runQueries(ctx, tabId, queries);
    run.commit();
    // Only when every query failed does the page get nothing but the errors.
    postRun(ctx, tabId, run, [], run.failures.length === 0);
    postFailures(ctx, run.failures);
  },

  mutate: (ctx, message) => {
    if (ctx.wasReset) {
      ctx.post({ type: "onError", error: { type: "StoreResetError" } });
      return;
    }
    const changes: DbChange[] = [];
    for (const change of message.changes) {
      const valid = DbChange.fromUnknown(change);
      if (!valid.ok) {
        ctx.post({ type: "onError", error: valid.error });
        return;
      }
      changes.push(valid.value);
    }
    // The patches are computed inside the transaction, so they show its writes,
    // but posted only after the commit: a rolled-back write shows nowhere.
    const done = ctx.sync.transaction((): Result<QueryRun, DbWorkerError> => {
      const synced: DbChange[] = [];
      for (const change of changes) {
        if (!isLocalOnlyTable(change.table)) synced.push(change);
        else {
          const applied = applyLocalOnlyChange(ctx, change);
          if (!applied.ok) return applied;
        }
      }
      if (synced.length > 0) {
        const applied = ctx.sync.applyChanges(synced);
        if (!applied.ok) return applied;
      }
      return ok(runQueries(ctx, message.tabId, message.subscribedQueries));
    });
    if (!done.ok) {
      ctx.post({ type: "onError", error: done.error });
      return;
    }
    done.value.commit();
    postRun(ctx, message.tabId, done.value, message.onCompleteIds, true);
    ctx.post({ type: "refreshQueries", tabId: message.tabId });
    postFailures(ctx, done.value.failures);
  },

  reset: (ctx, { onCompleteId, reload, restore }) => {
    const { sqlite, deps } = ctx;
    const done = sqlite.transaction((): Result<void, DbWorkerError> => {
      const schema = getDbSchema({ sqlite })();
      if (!schema.ok) return schema;
      const dropped = execAll(sqlite, Object.keys(schema.value.tables).map((table) => sql`drop table ${sql.identifier(table)};`));
      if (!dropped.ok) return dropped;
      if (restore === undefined) return ok();
      const upgraded = ensureDbSchema({ sqlite })(restore.dbSchema, { tables: {}, indexes: [] });
      if (!upgraded.ok) return upgraded;
      let owner: AppOwner;
      try {
        owner = createAppOwner(mnemonicToOwnerSecret(restore.mnemonic));
      } catch (thrown) {
        return err(createTransferableError(thrown));
      }
      const clock = timestampToBytes(createInitialTimestamp(deps));
      return createStoreTables({ sqlite, createTimestampStorageTables: deps.sync.createTimestampStorageTables })(owner, clock);
    });
    if (!done.ok) {
      ctx.post({ type: "onError", error: done.error });
      return;
    }
    // The old owner's sync and writes must not reach the new tables or the relay.
    ctx.sync.dispose();
    ctx.wasReset = true;
    ctx.post({ type: "onReset", onCompleteId, reload });
  },

  ensureDbSchema: (ctx, { dbSchema }) => {
    const done = ctx.sqlite.transaction(() => ensureDbSchema({ sqlite: ctx.sqlite })(dbSchema));
    if (!done.ok) ctx.post({ type: "onError", error: done.error });
  },

  export: (ctx, { onCompleteId }) => {
    const file = ctx.sqlite.export();
    ctx.post(file.ok ? { type: "onExport", onCompleteId, file: file.value } : { type: "onError", error: file.error });
  },

  useOwner: (ctx, { use, owner }) => ctx.sync.useOwner(use, owner),
};

/** Opens the database and starts the sync, all in one transaction. */
export const startStoreWorker = async (
  deps: StoreWorkerDeps,
  config: DbWorkerConfig,
  dbSchema: DbSchema,
  post: (message: DbWorkerOutput) => void,
): Promise<Result<StoreWorkerContext, DbWorkerError>> => {
  const started = await openDatabase({
    console: deps.console,
    createSqliteDriver: deps.createSqliteDriver,
    createAppOwner: () => createAppOwner(deps.randomBytes.create(32)),
    createClockBytes: () => timestampToBytes(createInitialTimestamp(deps)),
    createTimestampStorageTables: deps.sync.createTimestampStorageTables,
  })(
    {
      name: config.name,
      enableLogging: config.enableLogging,
      ...(config.inMemory === undefined ? {} : { inMemory: config.inMemory }),
      ...(config.encryptionKey === undefined ? {} : { encryptionKey: config.encryptionKey }),
      ...(config.externalAppOwner === undefined ? {} : { externalAppOwner: config.externalAppOwner }),
    },
    dbSchema,
    ({ sqlite, appOwner, clock }): Result<StoreSync, DbWorkerError> => {
      const sync = deps.sync.createSync(
        { ...deps, sqlite, clock: createClock({ sqlite, randomBytes: deps.randomBytes })(bytesToTimestamp(clock)), dbSchema },
        {
          appOwner,
          transports: config.transports,
          maxDrift: config.maxDrift,
          onError: (error) => post({ type: "onError", error }),
          onReceive: () => post({ type: "refreshQueries" }),
        },
      );
      if (!sync.ok) return sync;
      const quarantined = deps.sync.applyQuarantinedValues({ sqlite, dbSchema });
      if (!quarantined.ok) {
        sync.value.dispose();
        return quarantined;
      }
      sync.value.useOwner(true, appOwner);
      return sync;
    },
  );
  if (!started.ok) return started;
  const { opened, value: sync } = started.value;
  return ok({ deps, sqlite: opened.sqlite, appOwner: opened.appOwner, sync, lastRows: new Map(), post, wasReset: false });
};

/** Runs a handler; anything it throws reaches the page as "onError". */
const guard = (post: (message: DbWorkerOutput) => void, run: () => void): void => {
  try {
    run();
  } catch (thrown) {
    post({ type: "onError", error: createTransferableError(thrown) });
  }
};

export const handleMessage = (ctx: StoreWorkerContext, message: DbWorkerInput): void => {
  guard(ctx.post, () => {
    const handler = handlers[message.type] as ((ctx: StoreWorkerContext, message: DbWorkerInput) => void) | undefined;
    if (handler === undefined) throw new Error(`The store worker has no handler for messages of type ${JSON.stringify(message.type)}`);
    if (ctx.deps.console.enabled) ctx.deps.console.log("[quenli]", "message", message.type);
    handler(ctx, message);
  });
};

/**
 * The worker's gate: messages wait until the first "init" has opened the
 * database, then run in their order of arrival. A failed start leaves the worker
 * mute; later "init"s are ignored.
 */
export const createStoreWorkerGate = (deps: StoreWorkerDeps): DbWorker => {
  let toPage: ((message: DbWorkerOutput) => void) | null = null;
  const post = (message: DbWorkerOutput): void => {
    assert(toPage !== null, "The onMessage wasn't set");
    toPage(message);
  };
  let state: "waiting" | "starting" | "started" | "failed" = "waiting";
  let context: StoreWorkerContext | null = null;
  const waiting: DbWorkerInput[] = [];

  const start = async (config: DbWorkerConfig, dbSchema: DbSchema): Promise<void> => {
    const started = await startStoreWorker(deps, config, dbSchema, post);
    if (!started.ok) {
      state = "failed";
      waiting.length = 0;
      post({ type: "onError", error: started.error });
      return;
    }
    state = "started";
    context = started.value;
    for (const message of waiting.splice(0)) handleMessage(context, message);
  };

  return {
    postMessage: (message) => {
      if (message.type === "init") {
        if (state !== "waiting") return;
        state = "starting";
        start(message.config, message.dbSchema).catch((thrown: unknown) => {
          state = "failed";
          guard(post, () => post({ type: "onError", error: createTransferableError(thrown) }));
        });
        return;
      }
      if (context !== null) handleMessage(context, message);
      else if (state !== "failed") waiting.push(message);
    },
    onMessage: (callback) => {
      toPage = callback;
    },
  };
};

/**
 * Opening again while the database's file handles are still held, as when the
 * page that ran the previous worker has only just gone away.
 */
export const retryOpening =
  (
    create: CreateSqliteDriver,
    options: { readonly delays: readonly number[]; readonly isBusy: (thrown: unknown) => boolean; readonly wait?: (ms: number) => Promise<void> },
  ): CreateSqliteDriver =>
  async (name, driverOptions) => {
    const wait = options.wait ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
    for (let attempt = 0; ; attempt++) {
      try {
        return await create(name, driverOptions);
      } catch (thrown) {
        const delay = options.delays[attempt];
        if (delay === undefined || !options.isBusy(thrown)) throw thrown;
        await wait(delay);
      }
    }
  };
