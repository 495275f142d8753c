// The sync as the store worker holds it: local changes are written with the
// clock's timestamps by the change application, and what a transaction wrote
// reaches the relay port only after that transaction committed.

import type { DbChange, DbSchema } from "../core/changes.ts";
import type { StoreConsole } from "../core/console.ts";
import type { SqliteError } from "../core/errors.ts";
import type { OwnerId } from "../core/id.ts";
import { err, ok, type Result } from "../core/result.ts";
import type { Sqlite } from "../core/sqlite.ts";
import type { RandomBytes } from "../core/random.ts";
import type { Time } from "../core/time.ts";
import type { Clock } from "./clock.ts";
import type { Random } from "./deps.ts";
import type { DisposedSyncError, SyncError } from "./errors.ts";
import type { TimestampConfig } from "./timestamp.ts";
import { createRelayTime, type RelayTime } from "./relay-time.ts";
import type { SyncStatus } from "./sync-status.ts";
import { applyChanges, applyQuarantinedValues, timestampIndexWrites } from "./apply.ts";
import { transactionWithOutbox, type Outbox, type OutgoingGroup } from "./outbox.ts";
import { createTimestampStorage, createTimestampStorageTables } from "./timestamp-storage.ts";
import type { SyncPort } from "./port.ts";
import type { SyncOwner, Transport } from "./transport.ts";

/** Where committed changes go, and which owners are in use on which transports. */
export interface RelayPort {
  readonly send: (group: OutgoingGroup) => void;
  readonly useOwner: (use: boolean, owner: SyncOwner, transports: readonly Transport[]) => void;
  readonly dispose: () => void;
}

/** Everything the worker's sync hands to the relay side it starts. */
export interface RelayPortDeps {
  readonly sqlite: Sqlite;
  readonly console: StoreConsole;
  readonly randomBytes: RandomBytes;
  readonly time: Pick<Time, "now">;
  readonly random: Random;
  readonly clock: Clock;
  readonly dbSchema: DbSchema;
  readonly timestampConfig: TimestampConfig;
  readonly transports: readonly Transport[];
  readonly onError: (error: SyncError) => void;
  /** Data from the relay was stored. */
  readonly onReceive: () => void;
  /** The time local changes are stamped by: the relay's once it is known. */
  readonly relayTime: RelayTime;
  readonly onStatus: (status: SyncStatus) => void;
}

export type CreateRelayPort = (deps: RelayPortDeps) => Result<RelayPort, SyncError>;

/**
 * A relay port that reaches no relay: changes stay on this device and owners
 * are only counted. The store works fully offline through it.
 */
export const createOfflineRelayPort = (deps: { readonly console: StoreConsole }): RelayPort => {
  const uses = new Map<OwnerId, number>();
  return {
    send: (group) => deps.console.log("[sync]", "offline, not sent", { ownerId: group.ownerId, changes: group.messages.length }),
    useOwner: (use, owner) => {
      const count = (uses.get(owner.id) ?? 0) + (use ? 1 : -1);
      if (count > 0) uses.set(owner.id, count);
      else uses.delete(owner.id);
      deps.console.log("[sync]", "useOwner", { use, ownerId: owner.id });
    },
    dispose: () => uses.clear(),
  };
};

/** Writes local changes inside the caller's transaction and queues what is to be sent. */
export type ApplyLocalChanges<E> = (changes: readonly DbChange[], outbox: Outbox) => Result<void, E>;

export interface WorkerSync<E> {
  /**
   * Runs `fn` in one transaction; changes it applies are sent when the
   * transaction commits and forgotten when it rolls back.
   */
  readonly transaction: <T, F>(fn: () => Result<T, F>) => Result<T, F | SqliteError>;
  /** Only inside `transaction`. */
  readonly applyChanges: (changes: readonly DbChange[]) => Result<void, E>;
  readonly useOwner: (use: boolean, owner: SyncOwner) => void;
  /** Afterwards nothing is sent and owners are not used any more. */
  readonly dispose: () => void;
}

export const createWorkerSync = <E>(
  deps: {
    readonly sqlite: Sqlite;
    readonly console: StoreConsole;
    readonly relay: RelayPort;
    readonly applyLocalChanges: ApplyLocalChanges<E>;
  },
  config: { readonly transports: readonly Transport[] },
): WorkerSync<E | DisposedSyncError> => {
  let outbox: Outbox | null = null;
  let disposed = false;
  const inTransaction = transactionWithOutbox({
    sqlite: deps.sqlite,
    send: (group) => {
      if (!disposed) deps.relay.send(group);
    },
  });
  return {
    transaction: (fn) =>
      inTransaction((current) => {
        outbox = current;
        try {
          return fn();
        } finally {
          outbox = null;
        }
      }),
    applyChanges: (changes) => {
      if (disposed) return err({ type: "DisposedSyncError" });
      if (outbox === null) throw new Error("applyChanges runs only inside the sync's transaction");
      return deps.applyLocalChanges(changes, outbox);
    },
    useOwner: (use, owner) => {
      if (disposed) {
        deps.console.warn("[sync]", "useOwner called on disposed Sync instance", { ownerId: owner.id });
        return;
      }
      deps.relay.useOwner(use, owner, owner.transports ?? config.transports);
    },
    dispose: () => {
      if (disposed) return;
      disposed = true;
      deps.relay.dispose();
    },
  };
};

/**
 * The worker's sync: the clock, the timestamp index and the change application,
 * with committed changes handed to the relay port made by `createRelay`
 * (`createRelaySync` for a real relay; by default none).
 */
export const createStoreSyncPort = (
  createRelay: CreateRelayPort = (deps) => ok(createOfflineRelayPort(deps)),
): SyncPort => ({
  createTimestampStorageTables,
  applyQuarantinedValues: (deps) => applyQuarantinedValues(deps)(),
  createSync: (deps, config) => {
    const { sqlite } = deps;
    // Local changes are stamped by the relay's clock once it has been read, so
    // that a wrong wall clock neither gets them refused nor buries them in the past.
    const relayTime = createRelayTime({ time: deps.time, monotonic: () => performance.now() });
    const storage = createTimestampStorage({ sqlite, random: deps.random }, { onStorageError: config.onError });
    const timestampIndex = timestampIndexWrites({ sqlite }, storage);
    const apply = applyChanges({
      sqlite,
      console: deps.console,
      dbSchema: deps.dbSchema,
      timestampIndex,
      clock: deps.clock,
      time: relayTime,
      timestampConfig: { maxDrift: config.maxDrift },
      appOwnerId: config.appOwner.id,
    });
    const relay = createRelay({
      ...deps,
      timestampConfig: { maxDrift: config.maxDrift },
      transports: config.transports,
      onError: config.onError,
      onReceive: config.onReceive,
      relayTime,
      onStatus: config.onStatus ?? (() => undefined),
    });
    if (!relay.ok) return relay;
    return ok(
      createWorkerSync(
        { sqlite, console: deps.console, relay: relay.value, applyLocalChanges: (changes, outbox) => apply(changes, outbox) },
        { transports: config.transports },
      ),
    );
  },
});
