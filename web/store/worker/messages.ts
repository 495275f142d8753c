// The messages between a page's store instance and the store worker. Every
// message names its kind in `type`; both directions are closed unions.

import type { DbChange, DbSchema, ValidDbChangeValuesError } from "../core/changes.ts";
import type { ObjectError } from "../core/composite.ts";
import type { SqliteError, TransferableError } from "../core/errors.ts";
import type { Id } from "../core/id.ts";
import type { Mnemonic } from "../core/refinements.ts";
import type { SqliteRow } from "../core/sqlite.ts";
import type { Brand, TypeErrorRecord } from "../core/type.ts";
import type { SyncError } from "../sync/errors.ts";
import type { AppOwner } from "../sync/owner.ts";
import type { SyncStatus } from "../sync/sync-status.ts";
import type { SyncOwner, Transport } from "../sync/transport.ts";

/**
 * A query's key: the JSON text of [SQL text, parameters, option entries], each
 * parameter ["b", hex] for bytes or ["j", value] otherwise, options sorted by name.
 */
export type Query = string & Brand<"Query">;

export type QueryPatch =
  | { readonly op: "replaceAll"; readonly value: readonly SqliteRow[] }
  | { readonly op: "replaceAt"; readonly index: number; readonly value: SqliteRow };

export interface QueryPatches {
  readonly query: Query;
  readonly patches: readonly QueryPatch[];
}

/** The store configuration as the worker gets it. */
export interface DbWorkerConfig {
  readonly name: string;
  readonly transports: readonly Transport[];
  readonly maxDrift: number;
  readonly enableLogging: boolean;
  /** The owner of a new database instead of a new one. */
  readonly externalAppOwner?: AppOwner;
  readonly inMemory?: boolean;
  readonly encryptionKey?: Uint8Array;
}

/** A query key the worker cannot read back. */
export interface QueryKeyError extends TypeErrorRecord<"QueryKeyError"> {
  readonly query: string;
  readonly reason: string;
}

/** A `mutate` after the store was reset: refused until the page reloads. */
export interface StoreResetError extends TypeErrorRecord<"StoreResetError"> {}

/** Everything "onError" can carry. */
export type DbWorkerError = SqliteError | TransferableError | QueryKeyError | StoreResetError | ValidDbChangeValuesError | ObjectError | SyncError;

/**
 * A page to the worker. A request that waits for its answer carries its
 * `requestId`; the answer, or the failure, names it again.
 */
export type DbWorkerInput =
  | { readonly type: "init"; readonly config: DbWorkerConfig; readonly dbSchema: DbSchema }
  | { readonly type: "getAppOwner" }
  | { readonly type: "query"; readonly tabId: Id; readonly requestId: Id; readonly queries: readonly Query[] }
  | {
      readonly type: "mutate";
      readonly tabId: Id;
      readonly changes: readonly DbChange[];
      readonly onCompleteIds: readonly Id[];
      readonly subscribedQueries: readonly Query[];
    }
  | {
      readonly type: "reset";
      readonly requestId: Id;
      readonly reload: boolean;
      readonly restore?: { readonly mnemonic: Mnemonic; readonly dbSchema: DbSchema };
    }
  | { readonly type: "ensureDbSchema"; readonly dbSchema: DbSchema }
  | { readonly type: "export"; readonly requestId: Id }
  | { readonly type: "useOwner"; readonly owner: SyncOwner; readonly use: boolean };

/** The worker to its page, and through the broadcast channel to every page. */
export type DbWorkerOutput =
  /**
   * Every failure, for every page; with the id of the request that failed (and,
   * for a query request, the query) when the failure is that request's answer.
   */
  | { readonly type: "onError"; readonly error: DbWorkerError; readonly requestId?: Id; readonly query?: Query }
  | { readonly type: "onGetAppOwner"; readonly appOwner: AppOwner }
  | {
      readonly type: "onQueryPatches";
      readonly tabId: Id;
      readonly queryPatches: readonly QueryPatches[];
      readonly onCompleteIds: readonly Id[];
    }
  /** With the tab that mutated; without one after the relay delivered changes. */
  | { readonly type: "refreshQueries"; readonly tabId?: Id }
  | { readonly type: "onReset"; readonly requestId: Id; readonly reload: boolean }
  | { readonly type: "onExport"; readonly requestId: Id; readonly file: Uint8Array }
  | { readonly type: "onSyncStatus"; readonly status: SyncStatus };

/**
 * From the page that starts the worker, before anything else: the store it is
 * about to open, so the file is opened while the page's own scripts load.
 */
export type DbWorkerPrepare = { readonly type: "prepare"; readonly name: string };

/**
 * From the worker once its script runs and has asked for SQLite and the rest of
 * its code: what the page asks for from then on queues behind those.
 */
export type DbWorkerStarted = { readonly type: "started" };

export type DbWorkerInputType = DbWorkerInput["type"];
export type DbWorkerOutputType = DbWorkerOutput["type"];

/** What a page holds to talk to the worker, wherever the worker runs. */
export interface DbWorker {
  readonly postMessage: (message: DbWorkerInput) => void;
  /** Sets the one callback for messages from the worker; a later call replaces it. */
  readonly onMessage: (callback: (message: DbWorkerOutput) => void) => void;
}
