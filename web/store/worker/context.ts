// What every handler of the store worker works with: its collaborators, the
// open database and sync, and the way back to the pages.

import type { StoreConsole } from "../core/console.ts";
import type { Id } from "../core/id.ts";
import type { RandomBytes } from "../core/random.ts";
import type { CreateSqliteDriver, Sqlite, SqliteRow } from "../core/sqlite.ts";
import type { Time } from "../core/time.ts";
import type { Random } from "../sync/deps.ts";
import type { AppOwner } from "../sync/owner.ts";
import type { StoreSync, SyncPort } from "../sync/port.ts";
import type { DbWorkerError, DbWorkerInput, DbWorkerOutput, Query } from "./messages.ts";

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

export type Rows = readonly SqliteRow[];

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

type HandledType = Exclude<DbWorkerInput["type"], "init">;

/** One handler per message the started worker answers; "init" is the gate's. */
export type Handlers = { readonly [T in HandledType]: (ctx: StoreWorkerContext, message: Extract<DbWorkerInput, { type: T }>) => void };

/** The id a request carries, so its failure reaches the caller that waits for it. */
export const requestIdOf = (message: DbWorkerInput): Id | undefined =>
  message.type === "query" || message.type === "reset" || message.type === "export" ? message.requestId : undefined;

/** Reports a failure to every page, naming the request it answers when there is one. */
export const postError = (
  post: (message: DbWorkerOutput) => void,
  error: DbWorkerError,
  request: { readonly requestId?: Id | undefined; readonly query?: Query } = {},
): void =>
  post({
    type: "onError",
    error,
    ...(request.requestId === undefined ? {} : { requestId: request.requestId }),
    ...(request.query === undefined ? {} : { query: request.query }),
  });
