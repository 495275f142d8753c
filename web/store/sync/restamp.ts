// Changes stamped further ahead of the relay's clock than the drift limit (made
// while this device's clock ran fast and the relay's time was unknown) would be
// refused by the relay and, once time caught up, would outrank every later edit
// of the other devices. Once the relay's time is known they take new stamps,
// after every other change the device holds and in their own order, so that
// each column keeps the value it shows now; the relay never took them, so no
// other device holds the old stamps.

import type { DbSchema } from "../core/changes.ts";
import { createdTimestampColumn } from "../core/changes.ts";
import type { SqliteError } from "../core/errors.ts";
import { idBytesToId, type IdBytes, type OwnerId } from "../core/id.ts";
import { ok, type Result } from "../core/result.ts";
import type { SqliteDep } from "../core/schema.ts";
import { quoteIdentifier, sql } from "../core/sql.ts";
import type { Clock } from "./clock.ts";
import { ownerIdToOwnerIdBytes, type OwnerIdBytes } from "./owner.ts";
import { getInsertStrategy, updateUsage, type TimestampStorage } from "./timestamp-storage.ts";
import {
  bytesToTimestamp,
  createTimestamp,
  maxCounter,
  sendTimestamp,
  timestampToBytes,
  timestampToDateIso,
  type Millis,
  type NodeId,
  type Timestamp,
  type TimestampBytes,
  type TimestampError,
} from "./timestamp.ts";

export interface RestampDeps extends SqliteDep {
  readonly clock: Clock;
  readonly dbSchema: DbSchema;
  readonly index: Pick<TimestampStorage, "insertTimestamp">;
}

const stampsSql = (comparison: ">" | "<=") =>
  `select "timestamp" from quenli_history where "ownerId" = ?1 and "timestamp" ${comparison} ?2
   union select "timestamp" from quenli_message_quarantine where "ownerId" = ?1 and "timestamp" ${comparison} ?2
   order by "timestamp"`;

const allStampsSql = `select "timestamp" from quenli_history where "ownerId" = ?1 union select "timestamp" from quenli_message_quarantine where "ownerId" = ?1 order by "timestamp";`;

const prepared = { prepare: true } as const;

/**
 * Gives the owner's changes stamped after `limit` (relay time plus the drift
 * limit) new stamps from `now` (the relay's time) on, inside one transaction,
 * and brings the clock back next to the last of them. Answers how many changes
 * took new stamps; with none the clock is only brought back within the limit.
 */
export const restampAhead =
  (deps: RestampDeps) =>
  (ownerId: OwnerId, now: number, limit: number): Result<number, SqliteError | TimestampError> => {
    const { sqlite } = deps;
    const clock = deps.clock.get();
    if (clock.millis <= limit) return ok(0);
    const ownerBytes = ownerIdToOwnerIdBytes(ownerId);
    const limitBytes = timestampToBytes(createTimestamp({ millis: limit as Millis, counter: maxCounter as never, nodeId: "ffffffffffffffff" as NodeId }));
    const previous = clock;
    const done = sqlite.transaction((): Result<number, SqliteError | TimestampError> => {
      const ahead = sqlite.exec({ sql: stampsSql(">"), parameters: [ownerBytes, limitBytes], options: prepared });
      if (!ahead.ok) return ahead;
      const kept = sqlite.exec({ sql: `${stampsSql("<=")} desc limit 1;`, parameters: [ownerBytes, limitBytes], options: prepared });
      if (!kept.ok) return kept;
      const newestKept = kept.value.rows[0];
      // The clock goes back to the newest change that stays, never below it.
      let stamp: Timestamp =
        newestKept === undefined
          ? createTimestamp({ nodeId: clock.nodeId })
          : { ...bytesToTimestamp(newestKept.timestamp as Uint8Array), nodeId: clock.nodeId };
      const send = sendTimestamp({ time: { now: () => now }, timestampConfig: {} });
      for (const row of ahead.value.rows) {
        const old = row.timestamp as TimestampBytes;
        const next = send(stamp);
        if (!next.ok) return next;
        stamp = next.value;
        const moved = moveChange(deps, ownerId, ownerBytes, old, stamp);
        if (!moved.ok) return moved;
      }
      if (ahead.value.rows.length > 0) {
        const rebuilt = rebuildIndex(deps, ownerBytes);
        if (!rebuilt.ok) return rebuilt;
      }
      const saved = deps.clock.save(stamp);
      return saved.ok ? ok(ahead.value.rows.length) : saved;
    });
    if (!done.ok) deps.clock.revert(previous);
    return done;
  };

/** Moves one change's rows from the old stamp to the new, with the dates the stamp wrote. */
const moveChange = (
  deps: RestampDeps,
  ownerId: OwnerId,
  ownerBytes: Uint8Array,
  old: TimestampBytes,
  stamp: Timestamp,
): Result<void, SqliteError> => {
  const { sqlite } = deps;
  const fresh = timestampToBytes(stamp);
  const oldIso = timestampToDateIso(bytesToTimestamp(old));
  const freshIso = timestampToDateIso(stamp);
  const dates = sqlite.exec({
    sql: `select "table", "id", "column" from quenli_history where "ownerId" = ?1 and "timestamp" = ?2 and "column" in ('createdAt', 'updatedAt');`,
    parameters: [ownerBytes, old],
    options: prepared,
  });
  if (!dates.ok) return dates;
  for (const row of dates.value.rows) {
    const table = row.table as string;
    if (!Object.hasOwn(deps.dbSchema.tables, table)) continue;
    const id = idBytesToId(row.id as IdBytes);
    const t = quoteIdentifier(table);
    // Only where the row still shows this change's date: a later one won there.
    const created = quoteIdentifier(createdTimestampColumn);
    const updated =
      row.column === "createdAt"
        ? sqlite.exec({
            sql: `update ${t} set "createdAt" = ?1, ${created} = hex(?2) where "ownerId" = ?3 and "id" = ?4 and ${created} = hex(?5);`,
            parameters: [freshIso, fresh, ownerId, id, old],
            options: prepared,
          })
        : sqlite.exec({
            sql: `update ${t} set "updatedAt" = ?1 where "ownerId" = ?2 and "id" = ?3 and "updatedAt" = ?4;`,
            parameters: [freshIso, ownerId, id, oldIso],
            options: prepared,
          });
    if (!updated.ok) return updated;
  }
  const dated = sqlite.exec({
    sql: `update quenli_history set "value" = ?3 where "ownerId" = ?1 and "timestamp" = ?2 and "column" in ('createdAt', 'updatedAt');`,
    parameters: [ownerBytes, old, freshIso],
    options: prepared,
  });
  if (!dated.ok) return dated;
  for (const table of ["quenli_history", "quenli_message_quarantine"]) {
    const moved = sqlite.exec({
      sql: `update ${table} set "timestamp" = ?3 where "ownerId" = ?1 and "timestamp" = ?2;`,
      parameters: [ownerBytes, old, fresh],
      options: prepared,
    });
    if (!moved.ok) return moved;
  }
  return ok();
};

/** The owner's index built again from every stamp its history and quarantine hold. */
const rebuildIndex = (deps: RestampDeps, ownerBytes: Uint8Array): Result<void, SqliteError> => {
  const stamps = deps.sqlite.exec({ sql: allStampsSql, parameters: [ownerBytes], options: prepared });
  if (!stamps.ok) return stamps;
  const owner = ownerBytes as OwnerIdBytes;
  const cleared = deps.sqlite.exec(sql.prepared`delete from quenli_timestamp where "ownerId" = ${owner};`);
  if (!cleared.ok) return cleared;
  const rows = stamps.value.rows;
  const first = rows[0]?.timestamp as TimestampBytes | undefined;
  if (first === undefined) return ok();
  let low = first;
  let high = first;
  for (const row of rows) {
    const stamp = row.timestamp as TimestampBytes;
    const [strategy, nextLow, nextHigh] = getInsertStrategy(stamp, low, high);
    low = nextLow;
    high = nextHigh;
    const inserted = deps.index.insertTimestamp(owner, stamp, strategy);
    if (!inserted.ok) return inserted;
  }
  return updateUsage(deps)(owner, 1, low, high);
};
