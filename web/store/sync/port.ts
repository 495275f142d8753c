// What the store worker needs of the sync, declared here so that the worker
// depends on the sync and never the other way round.

import type { DbChange, DbSchema } from "../core/changes.ts";
import type { StoreConsole } from "../core/console.ts";
import type { SqliteError } from "../core/errors.ts";
import type { RandomBytes } from "../core/random.ts";
import type { Result } from "../core/result.ts";
import type { SqliteDep } from "../core/schema.ts";
import type { Sqlite } from "../core/sqlite.ts";
import type { Time } from "../core/time.ts";
import type { Clock } from "./clock.ts";
import type { Random } from "./deps.ts";
import type { SyncError } from "./errors.ts";
import type { AppOwner } from "./owner.ts";
import type { SyncOwner, Transport } from "./transport.ts";
import type { SyncStatus } from "./sync-status.ts";

/** Made by the sync's timestamp index; runs right after the store's other tables. */
export type CreateTimestampStorageTables = (deps: SqliteDep) => Result<void, SqliteError>;

/** The sync as the worker uses it; built inside the start's transaction. */
export interface StoreSync {
  /** One transaction; what `applyChanges` wrote in it is sent only once it committed. */
  readonly transaction: <T, E>(fn: () => Result<T, E>) => Result<T, E | SqliteError>;
  readonly applyChanges: (changes: readonly DbChange[]) => Result<void, SyncError>;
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
  readonly onError: (error: SyncError) => void;
  /** Data from the relay was stored: every page runs its queries again. */
  readonly onReceive: () => void;
  /** The sync status changed in a way a person would notice. */
  readonly onStatus?: (status: SyncStatus) => void;
}

export interface SyncPort {
  readonly createTimestampStorageTables: CreateTimestampStorageTables;
  readonly createSync: (deps: CreateStoreSyncDeps, config: CreateStoreSyncConfig) => Result<StoreSync, SyncError>;
  /** Writes the held values whose table and column the schema now knows. */
  readonly applyQuarantinedValues: (deps: { readonly sqlite: Sqlite; readonly dbSchema: DbSchema }) => Result<void, SyncError>;
}
