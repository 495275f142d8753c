// The sync as the store worker holds it: local changes are written with the
// clock's timestamps by the change application, and what a transaction wrote
// reaches the relay port only after that transaction committed.

import type { DbChange } from "../engine/changes.ts";
import type { StoreConsole } from "../engine/console.ts";
import type { SqliteError } from "../engine/errors.ts";
import type { OwnerId } from "../engine/id.ts";
import { err, type Result } from "../engine/result.ts";
import type { Sqlite } from "../engine/sqlite.ts";
import type { SyncOwner, Transport } from "./transport.ts";
import { createOutbox, type ChangeMessage, type Outbox, type OutgoingGroup, type TransactionOutbox } from "./outbox.ts";

/** One change with the timestamp it is written and sent under. */
export type SentChange = ChangeMessage;

/** The changes of one owner that one transaction wrote, in their order. */
export type SentGroup = OutgoingGroup;

/** Where committed changes go, and which owners are in use on which transports. */
export interface RelayPort {
  readonly send: (group: SentGroup) => void;
  readonly useOwner: (use: boolean, owner: SyncOwner, transports: readonly Transport[]) => void;
  readonly dispose: () => void;
}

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

/** Writes local changes inside the caller's transaction and queues in `outbox` what is to be sent. */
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

export interface DisposedSyncError {
  readonly type: "DisposedSyncError";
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
  let current: TransactionOutbox | null = null;
  let disposed = false;
  return {
    transaction: (fn) => {
      const outbox = (current = createOutbox());
      let result;
      try {
        result = deps.sqlite.transaction(fn);
      } finally {
        current = null;
        // A disposed sync sends nothing more, but what committed stays done.
        if (result?.ok === true) outbox.flush(disposed ? () => undefined : deps.relay.send);
        else outbox.drop();
      }
      return result;
    },
    applyChanges: (changes) => {
      if (disposed) return err({ type: "DisposedSyncError" });
      if (current === null) throw new Error("applyChanges runs only inside the sync's transaction");
      return deps.applyLocalChanges(changes, current);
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
