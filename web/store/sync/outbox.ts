// Changes go to the relay only once the transaction that wrote them has
// committed: a send made inside the transaction could announce changes that a
// later step then rolls back, and peers would keep data this device never had.
// Writers queue their outgoing groups in an outbox; the caller of the
// transaction flushes it after the commit or drops it after a rollback.
//
// A mutation, as the store worker runs it:
//
//   const result = transactionWithOutbox({ sqlite, send })((outbox) => {
//     const applied = applyChanges(deps)(changes, outbox);
//     if (!applied.ok) return applied;
//     return runQueries(...);
//   });
//
// `send` runs only when `result` is ok, once per owner's group.

import type { DbChange } from "../core/changes.ts";
import type { SqliteError } from "../core/errors.ts";
import type { OwnerId } from "../core/id.ts";
import type { Result } from "../core/result.ts";
import type { SqliteDep } from "../core/schema.ts";
import type { Timestamp } from "./timestamp.ts";

/** One change with the timestamp it is written and sent under. */
export interface ChangeMessage {
  readonly timestamp: Timestamp;
  readonly change: Omit<DbChange, "ownerId">;
}

/** The changes of one owner that one transaction wrote, in their order. */
export interface OutgoingGroup {
  readonly ownerId: OwnerId;
  readonly messages: readonly ChangeMessage[];
}

/** What a writer inside the transaction sees: it can only queue. */
export interface Outbox {
  readonly add: (group: OutgoingGroup) => void;
  /** Runs `undo` should the transaction roll back: for state kept outside the database, like the clock in memory. */
  readonly onRollback: (undo: () => void) => void;
}

export interface TransactionOutbox extends Outbox {
  /** After a commit: hands every queued group to `send` in the order queued, and empties the outbox. */
  readonly flush: (send: (group: OutgoingGroup) => void) => void;
  /** After a rollback: runs the undos, last first, and forgets every queued group. */
  readonly drop: () => void;
}

export const createOutbox = (): TransactionOutbox => {
  let queued: OutgoingGroup[] = [];
  let undos: (() => void)[] = [];
  return {
    add: (group) => void queued.push(group),
    onRollback: (undo) => void undos.push(undo),
    flush: (send) => {
      const groups = queued;
      queued = [];
      undos = [];
      for (const group of groups) send(group);
    },
    drop: () => {
      const pending = undos;
      queued = [];
      undos = [];
      for (const undo of pending.reverse()) undo();
    },
  };
};

export interface SendDep {
  /** Hands one owner's committed changes to the relay connections. */
  readonly send: (group: OutgoingGroup) => void;
}

/**
 * Runs `fn` in one transaction with a fresh outbox. After a commit every queued
 * group is sent, in order; after a rollback (an error from `fn` or a failed
 * commit) nothing is, and the undos run.
 */
export const transactionWithOutbox =
  (deps: SqliteDep & SendDep) =>
  <T, E>(fn: (outbox: Outbox) => Result<T, E>): Result<T, E | SqliteError> => {
    const outbox = createOutbox();
    const result = deps.sqlite.transaction(() => fn(outbox));
    if (result.ok) outbox.flush(deps.send);
    else outbox.drop();
    return result;
  };
