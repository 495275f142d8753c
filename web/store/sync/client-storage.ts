// The device's storage as the relay conversation sees it: the timestamp index,
// the writing of received changes and the rebuilding of a change for sending.

import type { DbSchema } from "../core/changes.ts";
import { DbChange } from "../core/changes.ts";
import type { SqliteValue } from "../core/columns.ts";
import { idBytesToId, type IdBytes } from "../core/id.ts";
import { err, ok, type Result } from "../core/result.ts";
import type { SqliteDep } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import { applyChangesToDb, timestampIndexWrites } from "./apply.ts";
import type { Clock } from "./clock.ts";
import type { RandomDep } from "./deps.ts";
import type { StorageWriteError, SyncError } from "./errors.ts";
import type { ChangeMessage } from "./outbox.ts";
import { ownerIdBytesToOwnerId, type OwnerIdBytes } from "./owner.ts";
import { decryptDbChange, encryptDbChange, type SymmetricCryptoDep } from "./protocol-change.ts";
import type { CrdtMessage } from "./protocol.ts";
import type { AbortError } from "./retry.ts";
import type { ReconcileStorage } from "./reconcile.ts";
import { createTimestampStorage, type TimestampStorage } from "./timestamp-storage.ts";
import { bytesToTimestamp, receiveTimestamp, type TimestampBytes, type TimestampDeps, type TimestampDriftError } from "./timestamp.ts";
import type { SyncOwner } from "./transport.ts";

export interface ClientStorage extends TimestampStorage, ReconcileStorage {
  /** Decrypts and writes one received batch, all or nothing, one batch at a time. */
  readonly writeMessages: (
    ownerId: OwnerIdBytes,
    messages: readonly CrdtMessage[],
  ) => Promise<Result<void, StorageWriteError>>;
}

/** Admits one task at a time, in the order they asked. */
export const createMutex = () => {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(task: () => T | Promise<T>): Promise<T> => {
    const run = tail.then(task);
    tail = run.catch(() => undefined);
    return run;
  };
};

export interface ClientStorageDeps extends SqliteDep, RandomDep, SymmetricCryptoDep, TimestampDeps {
  readonly clock: Clock;
  readonly dbSchema: DbSchema;
  /** The owner with that id while it uses a transport. */
  readonly getSyncOwner: (ownerId: ReturnType<typeof ownerIdBytesToOwnerId>) => SyncOwner | undefined;
  readonly onError: (error: SyncError) => void;
  /** Received data was stored. */
  readonly onReceive: () => void;
}

const historyRowsSql = `select "table", "id", "column", "value" from quenli_history where "ownerId" = ?1 and "timestamp" = ?2;`;
const quarantineRowsSql = `select "table", "id", "column", "value" from quenli_message_quarantine where "ownerId" = ?1 and "timestamp" = ?2;`;

export const createClientStorage = (deps: ClientStorageDeps): ClientStorage => {
  const { sqlite } = deps;
  const index = createTimestampStorage(deps, { onStorageError: deps.onError });
  const apply = applyChangesToDb({ sqlite, dbSchema: deps.dbSchema, timestampIndex: timestampIndexWrites({ sqlite }, index) });
  const decrypt = decryptDbChange(deps);
  const encrypt = encryptDbChange(deps);
  const receiveLock = createMutex();

  const write = (ownerIdBytes: OwnerIdBytes, messages: readonly CrdtMessage[]): Result<void, SyncError | AbortError> => {
    const ownerId = ownerIdBytesToOwnerId(ownerIdBytes);
    const owner = deps.getSyncOwner(ownerId);
    if (owner === undefined) return ok();
    // Everything is decrypted before anything is written: one bad change keeps out the whole batch.
    const decrypted: ChangeMessage[] = [];
    for (const message of messages) {
      const change = decrypt(message, owner.encryptionKey);
      if (!change.ok) return change;
      decrypted.push({ timestamp: message.timestamp, change: change.value });
    }
    const previous = deps.clock.get();
    let drifted: TimestampDriftError | null = null;
    const written = sqlite.transaction((): Result<void, SyncError> => {
      let clock = previous;
      const kept: ChangeMessage[] = [];
      for (const message of decrypted) {
        const next = receiveTimestamp(deps)(clock, message.timestamp);
        // A change stamped too far ahead by a device whose clock runs fast is left
        // out, not the batch: one bad change must not keep an owner's devices
        // apart. It arrives again once this clock has come near it. A clock of
        // this device's own that runs ahead still stops the whole batch.
        if (!next.ok && next.error.type === "TimestampDriftError" && next.error.next === message.timestamp.millis && next.error.next > clock.millis) {
          drifted ??= next.error;
          continue;
        }
        if (!next.ok) return next;
        clock = next.value;
        kept.push(message);
      }
      if (kept.length === 0) return ok();
      const applied = apply(ownerId, kept);
      return applied.ok ? deps.clock.save(clock) : applied;
    });
    // A commit that failed after the save leaves the clock in memory ahead of the database.
    if (!written.ok) deps.clock.revert(previous);
    else if (drifted !== null) deps.onError(drifted);
    return written;
  };

  const readRows = (query: string, ownerId: OwnerIdBytes, timestamp: TimestampBytes) => {
    const rows = sqlite.exec({ sql: query, parameters: [ownerId, timestamp], options: { prepare: true } });
    if (rows.ok) return rows.value.rows;
    deps.onError(rows.error);
    return null;
  };

  return {
    ...index,

    writeMessages: (ownerIdBytes, messages) =>
      receiveLock(() => {
        const written = write(ownerIdBytes, messages);
        if (written.ok) {
          deps.onReceive();
          return ok();
        }
        if (written.error.type !== "AbortError") deps.onError(written.error);
        return err({ type: "StorageWriteError", ownerId: ownerIdBytesToOwnerId(ownerIdBytes) });
      }),

    readDbChange: (ownerIdBytes, timestamp) => {
      const owner = deps.getSyncOwner(ownerIdBytesToOwnerId(ownerIdBytes));
      if (owner === undefined) return null;
      const history = readRows(historyRowsSql, ownerIdBytes, timestamp);
      if (history === null) return null;
      // Values this device cannot apply yet are forwarded too.
      const quarantined = readRows(quarantineRowsSql, ownerIdBytes, timestamp);
      if (quarantined === null) return null;
      const rows = [...history, ...quarantined];
      const first = rows[0];
      if (first === undefined) throw new Error("Every timestamp must have rows");
      let isInsert = false;
      let isDelete: boolean | null = null;
      const values: Record<string, SqliteValue> = {};
      for (const row of rows) {
        const column = row.column as string;
        const value = row.value ?? null;
        if (column === "createdAt") isInsert = true;
        else if (column === "updatedAt") isInsert = false;
        else if (column === "isDeleted" && (value === 0 || value === 1)) isDelete = value === 1;
        else Object.defineProperty(values, column, { value, enumerable: true, writable: true, configurable: true });
      }
      const change = DbChange.fromUnknown({ table: first.table, id: idBytesToId(first.id as IdBytes), values, isInsert, isDelete });
      if (!change.ok) throw new Error(`The history holds an invalid change: ${JSON.stringify(change.error)}`);
      return encrypt({ timestamp: bytesToTimestamp(timestamp), change: change.value }, owner.encryptionKey);
    },
  };
};

