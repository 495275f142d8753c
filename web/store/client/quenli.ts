// The store instance: the page's only way to its data. Writes are validated and
// sent once per microtask, queries are loaded once and kept current by the
// worker's patches, and the owner operations go to the worker as messages.

import type { Compilable, CreateIndexBuilder, CreateIndexNode, Kysely } from "kysely";
import type { AppOwner } from "../sync/owner.ts";
import { createInstanceCache } from "../core/cache.ts";
import { createCallbacks } from "../core/callbacks.ts";
import { DbChange, type DbIndex, type DbSchema } from "../core/changes.ts";
import type { SqliteBoolean } from "../core/columns.ts";
import type { StoreConsole } from "../core/console.ts";
import { createId, type Id, type OwnerId } from "../core/id.ts";
import { encodeMsgpack } from "../core/msgpack.ts";
import { applyPatches, compileQuery, createQueryBuilder, emptyRows, type Query, type Row, type Rows } from "./query.ts";
import type { RandomBytes } from "../core/random.ts";
import type { DateIso, Mnemonic } from "../core/refinements.ts";
import { err, ok, type Result } from "../core/result.ts";
import { insertableType, updateableType, upsertableType, type TableColumns } from "../core/rows.ts";
import type { SqliteQueryOptions } from "../core/sqlite.ts";
import type { Time } from "../core/time.ts";
import { createObservable } from "../core/observable.ts";
import type { InferErrors, InferInput, InferType } from "../core/type.ts";
import type { SyncOwner, Transport } from "../sync/transport.ts";
import type { SyncStatus } from "../sync/sync-status.ts";
import type { DbWorker, DbWorkerConfig, DbWorkerError, DbWorkerInput, DbWorkerOutput } from "../worker/messages.ts";
import { defaultStoreName } from "./worker-channel.ts";
import type { InsertableType, UpdateableType, UpsertableType } from "../core/rows.ts";

/** Table name to its column types. */
export type TablesMap = Readonly<Record<string, TableColumns>>;

/** The tables as the query builder sees them, with the columns the store manages. */
export type QueryDb<S extends TablesMap> = {
  [T in keyof S & string]: { [C in keyof S[T]]: InferType<S[T][C]> } & {
    readonly createdAt: DateIso;
    readonly updatedAt: DateIso | null;
    readonly isDeleted: SqliteBoolean | null;
    readonly ownerId: OwnerId;
    /** The inserting change's timestamp as hex: orders rows of equal `createdAt` as written. */
    readonly createdTimestamp: string | null;
  };
};

/** An index as the builder makes it, or one already compiled. */
export type IndexDefinition =
  | { readonly compile: () => { readonly sql: string }; readonly toOperationNode: () => CreateIndexNode }
  | DbIndex;

/** The relay this store reaches when the application names none. */
export const defaultRelayUrl = "wss://relay.sorbel.app";

export interface StoreConfig {
  readonly name?: string;
  readonly transports?: readonly Transport[];
  readonly maxDrift?: number;
  readonly enableLogging?: boolean;
  readonly indexes?: (createIndex: (name: string) => CreateIndexBuilder) => readonly IndexDefinition[];
  readonly reloadUrl?: string;
  readonly externalAppOwner?: AppOwner;
  readonly inMemory?: boolean;
  readonly encryptionKey?: Uint8Array;
}

const defaultConfig: DbWorkerConfig = {
  name: defaultStoreName,
  transports: [{ type: "WebSocket", url: defaultRelayUrl }],
  maxDrift: 300_000,
  enableLogging: false,
};

export interface StoreDeps {
  readonly console: StoreConsole;
  readonly createDbWorker: (name: string) => DbWorker;
  readonly randomBytes: RandomBytes;
  /** Replaces the page's location without a new history entry. */
  readonly reloadApp: (url: string) => void;
  readonly time: Time;
}

export interface WriteOptions {
  readonly onlyValidate?: boolean;
  readonly ownerId?: OwnerId;
  readonly onComplete?: () => void;
}

export interface Quenli<S extends TablesMap = TablesMap> {
  readonly insert: <T extends keyof S & string>(
    table: T,
    values: InferInput<InsertableType<S[T]>>,
    options?: WriteOptions,
  ) => Result<{ readonly id: InferType<S[T]["id"]> }, InferErrors<InsertableType<S[T]>>>;
  readonly update: <T extends keyof S & string>(
    table: T,
    values: InferInput<UpdateableType<S[T]>>,
    options?: WriteOptions,
  ) => Result<{ readonly id: InferType<S[T]["id"]> }, InferErrors<UpdateableType<S[T]>>>;
  readonly upsert: <T extends keyof S & string>(
    table: T,
    values: InferInput<UpsertableType<S[T]>>,
    options?: WriteOptions,
  ) => Result<{ readonly id: InferType<S[T]["id"]> }, InferErrors<UpsertableType<S[T]>>>;
  readonly createQuery: <R extends Row>(
    build: (db: Kysely<QueryDb<S>>) => Compilable<R>,
    options?: SqliteQueryOptions,
  ) => Query<R>;
  readonly loadQuery: <R extends Row>(query: Query<R>) => Promise<Rows<R>>;
  readonly loadQueries: <R extends Row>(queries: readonly Query<R>[]) => Promise<Rows<R>>[];
  readonly subscribeQuery: (query: Query) => (listener: () => void) => () => void;
  readonly getQueryRows: <R extends Row>(query: Query<R>) => Rows<R>;
  readonly appOwner: Promise<AppOwner>;
  readonly resetAppOwner: (options?: { readonly reload?: boolean }) => Promise<void>;
  readonly restoreAppOwner: (mnemonic: Mnemonic, options?: { readonly reload?: boolean }) => Promise<void>;
  readonly reloadApp: () => void;
  readonly getError: () => DbWorkerError | null;
  readonly subscribeError: (listener: () => void) => () => void;
  /** How the sync stands, as the worker last told; null before it has. */
  readonly getSyncStatus: () => SyncStatus | null;
  readonly subscribeSyncStatus: (listener: () => void) => () => void;
  readonly ensureSchema: (tables: TablesMap) => void;
  readonly exportDatabase: () => Promise<Uint8Array>;
  readonly useOwner: (owner: SyncOwner) => () => void;
  /** Not supported: an instance lives as long as its page. Throws. */
  readonly dispose: () => never;
}

/** A request the worker failed: its promise rejects with this, the failure also reaching `getError`. */
export class StoreRequestError extends Error {
  override readonly name = "StoreRequestError";
  constructor(readonly error: DbWorkerError) {
    super(`The store could not complete the request: ${error.type}`);
  }
}

/** A promise that also says, for the component framework, that it is already settled. */
type TrackedPromise<T> = Promise<T> & { status?: "pending" | "fulfilled" | "rejected"; value?: T; reason?: unknown };

const fulfilled = <T>(promise: TrackedPromise<T>, value: T): TrackedPromise<T> => {
  promise.status = "fulfilled";
  promise.value = value;
  return promise;
};

interface LoadEntry {
  promise: TrackedPromise<Rows>;
  resolve: ((rows: Rows) => void) | null;
  reject: (error: StoreRequestError) => void;
  /** The last query request that asked for these rows while they were awaited. */
  requestId: Id | null;
  releaseOnResolve: boolean;
}

interface PendingRequest {
  readonly resolve: (value: unknown) => void;
  readonly reject: (error: StoreRequestError) => void;
}

const failureMark = Symbol("invalid write");
type PendingWrite = { readonly change: DbChange; readonly onComplete: (() => void) | undefined } | typeof failureMark;

type OwnerUse = { readonly owner: SyncOwner; readonly use: boolean; readonly encoding: Uint8Array };

const sameBytes = (a: Uint8Array, b: Uint8Array): boolean => a.length === b.length && a.every((byte, i) => byte === b[i]);

/** Each use and a later opposite use of the same owner cancel out; what is left, in order. */
export const netOwnerUses = <U extends { readonly use: boolean; readonly encoding: Uint8Array }>(uses: readonly U[]): U[] => {
  const cancelled = new Array<boolean>(uses.length).fill(false);
  uses.forEach((entry, i) => {
    if (cancelled[i]) return;
    for (let j = i + 1; j < uses.length; j++) {
      const other = uses[j]!;
      if (!cancelled[j] && other.use !== entry.use && sameBytes(other.encoding, entry.encoding)) {
        cancelled[i] = cancelled[j] = true;
        return;
      }
    }
  });
  return uses.filter((_, i) => !cancelled[i]);
};

export const unknownTableMessage = (table: string): string => `Unknown table '${table}'`;
export const invalidDbChangeMessage = (table: string): string =>
  `Invalid DbChange for table '${table}': Please check schema type errors.`;

let pageTabId: Id | null = null;
const tabIdOf = (randomBytes: RandomBytes): Id => (pageTabId ??= createId(randomBytes));

const tablesSchema = (tables: TablesMap): DbSchema["tables"] => {
  const out: Record<string, Set<string>> = {};
  for (const [table, columns] of Object.entries(tables)) out[table] = new Set(Object.keys(columns).filter((c) => c !== "id"));
  return out;
};

const indexOf = (definition: IndexDefinition): DbIndex => {
  if (!("compile" in definition)) return { name: definition.name, sql: definition.sql };
  return { name: definition.toOperationNode().name.name, sql: definition.compile().sql };
};

const rowTypes = { insert: insertableType, update: updateableType, upsert: upsertableType } as const;
type WriteKind = keyof typeof rowTypes;

const instances = createInstanceCache<string, Quenli<TablesMap>>();

/** The page's store instance for a store name; one per name, created at the first call. */
export const createQuenli =
  (deps: StoreDeps) =>
  <S extends TablesMap>(tables: S, config: StoreConfig = {}): Quenli<S> => {
    const name = config.name ?? defaultConfig.name;
    return instances.ensure(
      name,
      () => createInstance(deps, tables, config) as unknown as Quenli<TablesMap>,
      (existing) => existing.ensureSchema(tables),
    ) as unknown as Quenli<S>;
  };

function createInstance<S extends TablesMap>(deps: StoreDeps, tables: S, config: StoreConfig): Quenli<S> {
  const { reloadUrl = "/", indexes, ...rest } = config;
  deps.console.enabled = config.enableLogging ?? false;
  const workerConfig: DbWorkerConfig = { ...defaultConfig, ...rest };
  deps.console.log("[quenli]", "createQuenliInstance", { name: workerConfig.name });

  const tabId = tabIdOf(deps.randomBytes);
  const error = createObservable<DbWorkerError | null>(null);
  const syncStatus = createObservable<SyncStatus | null>(null);
  const rowsByQuery = createObservable<ReadonlyMap<Query, Rows>>(new Map());
  let resolveAppOwner: (owner: AppOwner) => void = () => undefined;
  const appOwner = new Promise<AppOwner>((resolve) => {
    resolveAppOwner = resolve;
  });
  if (config.externalAppOwner !== undefined) resolveAppOwner(config.externalAppOwner);
  const subscriptions = new Map<Query, number>();
  const loads = new Map<Query, LoadEntry>();
  const callbacks = createCallbacks<void>(deps);
  // Reset and export requests by id; another page's ids are not here.
  const requests = new Map<Id, PendingRequest>();
  let pendingWrites: PendingWrite[] = [];
  let pendingLoads: Query[] = [];
  let pendingOwnerUses: OwnerUse[] = [];

  const worker = deps.createDbWorker(workerConfig.name);
  const post = (message: DbWorkerInput): void => worker.postMessage(message);

  const builder = createQueryBuilder<QueryDb<S>>();
  const dbSchema: DbSchema = {
    tables: tablesSchema(tables),
    indexes: indexes === undefined ? [] : indexes((indexName) => builder.schema.createIndex(indexName)).map(indexOf),
  };

  const getQueryRows = <R extends Row>(query: Query<R>): Rows<R> => (rowsByQuery.get().get(query) ?? emptyRows) as Rows<R>;

  const resolveLoad = (query: Query, rows: Rows): void => {
    const entry = loads.get(query);
    if (entry === undefined) return;
    if (entry.resolve !== null) {
      entry.resolve(rows);
      entry.resolve = null;
      fulfilled(entry.promise, rows);
    } else {
      entry.promise = fulfilled(Promise.resolve(rows), rows);
    }
    if (entry.releaseOnResolve) loads.delete(query);
  };

  /** Rejects the load only when `requestId` is the request it last waited for. */
  const rejectLoad = (query: Query, requestId: Id, failure: DbWorkerError): void => {
    const entry = loads.get(query);
    if (entry === undefined || entry.resolve === null || entry.requestId !== requestId) return;
    const reason = new StoreRequestError(failure);
    Object.assign(entry.promise, { status: "rejected", reason });
    entry.reject(reason);
    entry.resolve = null;
    // Settled like loaded rows: a render retried gets the same failure, and the
    // next mutation or refresh asks again (dropping the load if nothing subscribes).
    if (entry.releaseOnResolve) loads.delete(query);
  };

  const settleRequest = (requestId: Id, settle: (request: PendingRequest) => void): void => {
    const request = requests.get(requestId);
    if (request === undefined) return;
    requests.delete(requestId);
    settle(request);
  };

  const request = <T>(send: (requestId: Id) => void): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const requestId = createId(deps.randomBytes);
      requests.set(requestId, { resolve: resolve as (value: unknown) => void, reject });
      send(requestId);
    });

  const postQueries = (queries: readonly Query[]): void => {
    const requestId = createId(deps.randomBytes);
    for (const query of queries) {
      const entry = loads.get(query);
      if (entry !== undefined && entry.resolve !== null) entry.requestId = requestId;
    }
    post({ type: "query", tabId, requestId, queries });
  };

  const releaseUnsubscribedLoads = (): void => {
    for (const [query, entry] of loads) {
      if (subscriptions.has(query)) continue;
      if (entry.resolve === null) loads.delete(query);
      else entry.releaseOnResolve = true;
    }
  };

  const handlers: { readonly [T in DbWorkerOutput["type"]]: (message: Extract<DbWorkerOutput, { type: T }>) => void } = {
    onError: (message) => {
      error.set(message.error);
      const { requestId, query } = message;
      if (requestId === undefined) return;
      if (query !== undefined) rejectLoad(query as Query, requestId, message.error);
      else settleRequest(requestId, (request) => request.reject(new StoreRequestError(message.error)));
    },
    onGetAppOwner: (message) => resolveAppOwner(message.appOwner),
    onQueryPatches: (message) => {
      if (message.tabId !== tabId) return;
      const current = rowsByQuery.get();
      const next = new Map(current);
      for (const { query, patches } of message.queryPatches) {
        next.set(query as Query, applyPatches(patches, current.get(query as Query) ?? emptyRows));
      }
      // Loads first: a listener that loads the same query must find it fulfilled.
      for (const { query } of message.queryPatches) resolveLoad(query as Query, next.get(query as Query) ?? emptyRows);
      rowsByQuery.set(next);
      for (const id of message.onCompleteIds) callbacks.execute(id);
    },
    refreshQueries: (message) => {
      if (message.tabId === tabId) return;
      const loaded = [...loads.keys()];
      releaseUnsubscribedLoads();
      const queries = [...new Set([...loaded, ...subscriptions.keys()])];
      if (queries.length > 0) postQueries(queries);
    },
    onReset: (message) => {
      if (message.reload) deps.reloadApp(reloadUrl);
      else settleRequest(message.requestId, (request) => request.resolve(undefined));
    },
    onExport: (message) => settleRequest(message.requestId, (request) => request.resolve(message.file)),
    onSyncStatus: (message) => syncStatus.set(message.status),
  };

  worker.onMessage((message) => {
    const handler = Object.hasOwn(handlers, message.type) ? (handlers[message.type] as (message: DbWorkerOutput) => void) : undefined;
    if (handler === undefined) throw new Error(`exhaustiveCheck unhandled case: ${describe(message)}`);
    handler(message);
  });

  const flushWrites = (): void => {
    const batch = pendingWrites;
    pendingWrites = [];
    // One invalid write drops its whole batch: a synchronous run is applied whole or not at all.
    if (batch.includes(failureMark)) return;
    const changes: DbChange[] = [];
    const onCompleteIds: Id[] = [];
    for (const entry of batch) {
      if (entry === failureMark) continue;
      changes.push(entry.change);
      if (entry.onComplete !== undefined) onCompleteIds.push(callbacks.register(entry.onComplete));
    }
    releaseUnsubscribedLoads();
    post({ type: "mutate", tabId, changes, onCompleteIds, subscribedQueries: [...subscriptions.keys()] });
  };

  const queueWrite = (entry: PendingWrite): void => {
    pendingWrites.push(entry);
    if (pendingWrites.length === 1) queueMicrotask(flushWrites);
  };

  const write =
    (kind: WriteKind) =>
    (table: string, values: unknown, options: WriteOptions = {}): Result<{ readonly id: Id }, unknown> => {
      const columns = tables[table];
      if (columns === undefined) throw new Error(unknownTableMessage(table));
      const validated = rowTypes[kind](columns).fromUnknown(values);
      const id = kind === "insert" ? createId(deps.randomBytes) : ((validated.ok ? validated.value : {}) as { readonly id?: Id }).id;
      if (options.onlyValidate !== true) {
        if (!validated.ok) queueWrite(failureMark);
        else {
          const { id: _id, isDeleted, ...columnValues } = validated.value as Record<string, unknown>;
          const change = DbChange.fromUnknown({
            table,
            id,
            values: columnValues,
            isInsert: kind !== "update",
            isDelete: isDeleted === undefined ? null : isDeleted === 1,
            ...(options.ownerId === undefined ? {} : { ownerId: options.ownerId }),
          });
          if (!change.ok) throw new Error(invalidDbChangeMessage(table));
          queueWrite({ change: change.value, onComplete: options.onComplete });
        }
      }
      return validated.ok ? ok({ id: id as Id }) : err(validated.error);
    };

  const flushLoads = (): void => {
    const queries = [...new Set(pendingLoads)];
    pendingLoads = [];
    deps.console.log("[quenli]", "loadQuery", { queries });
    postQueries(queries);
  };

  const loadQuery = <R extends Row>(query: Query<R>): Promise<Rows<R>> => {
    let entry = loads.get(query);
    if (entry === undefined) {
      let resolve: (rows: Rows) => void = () => undefined;
      let reject: (error: StoreRequestError) => void = () => undefined;
      const promise: TrackedPromise<Rows> = new Promise<Rows>((onRows, onError) => {
        resolve = onRows;
        reject = onError;
      });
      // A load nobody awaits may fail; that failure is reported through `getError` all the same.
      promise.catch(() => undefined);
      entry = { promise, resolve, reject, requestId: null, releaseOnResolve: false };
      loads.set(query, entry);
      pendingLoads.push(query);
      if (pendingLoads.length === 1) queueMicrotask(flushLoads);
    }
    return entry.promise as Promise<Rows<R>>;
  };

  const flushOwnerUses = (): void => {
    const uses = pendingOwnerUses;
    pendingOwnerUses = [];
    for (const { owner, use } of netOwnerUses(uses)) post({ type: "useOwner", owner, use });
  };

  const queueOwnerUse = (owner: SyncOwner, use: boolean, encoding: Uint8Array): void => {
    pendingOwnerUses.push({ owner, use, encoding });
    if (pendingOwnerUses.length === 1) queueMicrotask(flushOwnerUses);
  };

  const reset = (reload: boolean, restore?: { readonly mnemonic: Mnemonic; readonly dbSchema: DbSchema }): Promise<void> =>
    request<void>((requestId) =>
      post(restore === undefined ? { type: "reset", requestId, reload } : { type: "reset", requestId, reload, restore }),
    );

  const instance: Quenli<S> = {
    insert: write("insert") as Quenli<S>["insert"],
    update: write("update") as Quenli<S>["update"],
    upsert: write("upsert") as Quenli<S>["upsert"],
    createQuery: (build, options) => compileQuery(build(builder), options),
    loadQuery,
    loadQueries: (queries) => queries.map(loadQuery),
    subscribeQuery: (query) => (listener) => {
      const count = subscriptions.get(query) ?? 0;
      subscriptions.set(query, count + 1);
      // A write that landed after this query's load but before its first subscriber
      // released the load and patched nothing into it: ask again, so the subscriber
      // does not keep the rows from before the write.
      if (count === 0 && !loads.has(query)) void loadQuery(query);
      let previous: Rows | undefined;
      const stop = rowsByQuery.subscribe(() => {
        const rows = getQueryRows(query);
        if (rows === previous) return;
        previous = rows;
        listener();
      });
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        const count = (subscriptions.get(query) ?? 1) - 1;
        if (count > 0) subscriptions.set(query, count);
        else subscriptions.delete(query);
        stop();
      };
    },
    getQueryRows,
    appOwner,
    resetAppOwner: (options = {}) => reset(options.reload ?? true),
    restoreAppOwner: (mnemonic, options = {}) => reset(options.reload ?? true, { mnemonic, dbSchema }),
    reloadApp: () => deps.reloadApp(reloadUrl),
    getError: () => error.get(),
    subscribeError: (listener) => error.subscribe(listener),
    getSyncStatus: () => syncStatus.get(),
    subscribeSyncStatus: (listener) => syncStatus.subscribe(listener),
    // The instance's indexes go along: the worker drops every index the schema it is given does not name.
    ensureSchema: (more) => post({ type: "ensureDbSchema", dbSchema: { tables: tablesSchema(more), indexes: dbSchema.indexes } }),
    exportDatabase: () => request<Uint8Array>((requestId) => post({ type: "export", requestId })),
    useOwner: (owner) => {
      const encoding = encodeMsgpack(owner);
      queueOwnerUse(owner, true, encoding);
      return () => queueOwnerUse(owner, false, encoding);
    },
    dispose: () => {
      throw new Error("Quenli instance disposal is not yet implemented");
    },
  };

  post({ type: "init", config: workerConfig, dbSchema });
  post({ type: "getAppOwner" });
  return instance;
}

const describe = (message: unknown): string => {
  try {
    return JSON.stringify(message);
  } catch {
    return String(message);
  }
};
