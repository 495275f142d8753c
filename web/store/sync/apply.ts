// Writing changes into the database, local and received alike: every column
// value is kept in the history, reaches its table only when its timestamp is
// newer than everything the history holds for that column (last writer wins),
// and waits in the quarantine while the schema does not know its table or
// column. Every change's timestamp enters the owner's timestamp index.

import { createdTimestampColumn, type DbChange, type DbSchema } from "../core/changes.ts";
import type { SqliteValue } from "../core/columns.ts";
import type { StoreConsole } from "../core/console.ts";
import type { SqliteError } from "../core/errors.ts";
import { idBytesToId, idToIdBytes, type Id, type IdBytes, type OwnerId } from "../core/id.ts";
import { ok, type Result } from "../core/result.ts";
import type { SqliteDep } from "../core/schema.ts";
import { quoteIdentifier, sql } from "../core/sql.ts";
import type { Clock } from "./clock.ts";
import type { ChangeMessage, Outbox, OutgoingGroup } from "./outbox.ts";
import { ownerIdBytesToOwnerId, ownerIdToOwnerIdBytes, type OwnerIdBytes } from "./owner.ts";
import { getInsertStrategy, getUsage, updateUsage, type TimestampStorage, type Usage } from "./timestamp-storage.ts";
import {
  sendTimestamp,
  timestampToBytes,
  timestampToDateIso,
  type Timestamp,
  type TimestampBytes,
  type TimestampDeps,
  type TimestampError,
} from "./timestamp.ts";

export type ColumnValue = readonly [column: string, value: SqliteValue];

/**
 * The column values a change writes: its own values in their order, then the
 * date as "createdAt" for an insert or "updatedAt" otherwise, then "isDeleted"
 * as 1 or 0 when the change says either.
 */
export const changeToColumns = (change: Omit<DbChange, "ownerId">, dateIso: string): ColumnValue[] => {
  const columns: ColumnValue[] = Object.entries(change.values);
  columns.push([change.isInsert ? "createdAt" : "updatedAt", dateIso]);
  if (change.isDelete !== null) columns.push(["isDeleted", change.isDelete ? 1 : 0]);
  return columns;
};

const storeManagedColumns: ReadonlySet<string> = new Set(["createdAt", "updatedAt", "isDeleted"]);

/** Whether the schema has the table and the column, so that a value can be written there. */
export const isKnownColumn =
  (dbSchema: DbSchema) =>
  (table: string, column: string): boolean => {
    // Own properties only: a received table named "constructor" is not a table.
    if (!Object.hasOwn(dbSchema.tables, table)) return false;
    return storeManagedColumns.has(column) || dbSchema.tables[table]!.has(column);
  };

export interface ColumnChange {
  readonly ownerId: OwnerId;
  readonly ownerIdBytes: OwnerIdBytes;
  readonly table: string;
  readonly id: Id;
  readonly idBytes: IdBytes;
  readonly column: string;
  readonly value: SqliteValue;
  readonly timestamp: TimestampBytes;
}

const prepared = { prepare: true } as const;

const historyInsertSql = `insert into quenli_history ("ownerId", "table", "id", "column", "value", "timestamp") values (?, ?, ?, ?, ?, ?) on conflict do nothing;`;

const columnChangeRow = (c: ColumnChange): SqliteValue[] => [c.ownerIdBytes, c.table, c.idBytes, c.column, c.value, c.timestamp];

// One text per table and column, made once: the same string each time lets the
// kept statement and the mutation test find it without rebuilding it per value.
const lastWriterWinsTexts = new Map<string, Map<string, string>>();

function lastWriterWinsSql(table: string, column: string): string {
  let byColumn = lastWriterWinsTexts.get(table);
  if (byColumn === undefined) lastWriterWinsTexts.set(table, (byColumn = new Map()));
  let text = byColumn.get(column);
  if (text === undefined) {
    const t = quoteIdentifier(table);
    const c = quoteIdentifier(column);
    // The inserting timestamp goes with `createdAt`.
    const stamp = column === "createdAt" ? quoteIdentifier(createdTimestampColumn) : null;
    // The select has a where clause, which SQLite needs to read the upsert after it.
    text = `insert into ${t} ("ownerId", "id", ${c}${stamp === null ? "" : `, ${stamp}`}) select ?1, ?2, ?3${stamp === null ? "" : ", hex(?8)"} where not exists (select 1 from quenli_history where "ownerId" = ?4 and "table" = ?5 and "id" = ?6 and "column" = ?7 and "timestamp" >= ?8) on conflict ("ownerId", "id") do update set ${c} = excluded.${c}${stamp === null ? "" : `, ${stamp} = excluded.${stamp}`};`;
    byColumn.set(column, text);
  }
  return text;
}

/**
 * Last writer wins for one column value. The value reaches the table only when
 * the history has nothing at least as new for that column, so an equal
 * timestamp loses and the first writer of a timestamp stays. The history keeps
 * every value, losing ones too; a repeated value is a no-op.
 */
export const applyColumnChange =
  (deps: SqliteDep) =>
  (c: ColumnChange): Result<void, SqliteError> => {
    const written = deps.sqlite.exec({
      sql: lastWriterWinsSql(c.table, c.column),
      parameters: [c.ownerId, c.id, c.value, c.ownerIdBytes, c.table, c.idBytes, c.column, c.timestamp],
      options: prepared,
    });
    if (!written.ok) return written;
    const recorded = deps.sqlite.exec({ sql: historyInsertSql, parameters: columnChangeRow(c), options: prepared });
    return recorded.ok ? ok() : recorded;
  };

// One change's column values: a table's upsert of all of them, and one history
// (or quarantine) insert of all of them, instead of two statements per value.
// Each column still wins on its own: its value reaches the table only when the
// history has nothing at least as new for that column, exactly as
// `applyColumnChange` decides it, since the columns of one change are distinct
// and their history rows are inserted after the upsert.

/** SQL text for a name as a string literal. */
const quoteText = (text: string): string => `'${text.replaceAll("'", "''")}'`;

const rowValues = (count: number, row: (i: number) => string): string => Array.from({ length: count }, (_, i) => row(i)).join(", ");

// Parameters: ?1 owner id, ?2 row id, ?3 owner id bytes, ?4 table, ?5 row id bytes,
// ?6 timestamp, then one per column value.
const changeUpsertText = (table: string, columns: readonly string[]): string => {
  const t = quoteIdentifier(table);
  const wins = columns.map(
    (column) =>
      `not exists (select 1 from quenli_history where "ownerId" = ?3 and "table" = ?4 and "id" = ?5 and "column" = ${quoteText(column)} and "timestamp" >= ?6)`,
  );
  const names = columns.map(quoteIdentifier);
  const values = columns.map((_, i) => `?${7 + i}`);
  // The inserting timestamp goes with `createdAt` and wins or loses with it.
  const created = columns.indexOf("createdAt");
  if (created >= 0) {
    wins.push(wins[created]!);
    names.push(quoteIdentifier(createdTimestampColumn));
    values.push("hex(?6)");
  }
  // A losing value stays out of a new row (its column stays null, as when it
  // was never written) and leaves an existing row's column as it is.
  return `insert into ${t} ("ownerId", "id", ${names.join(", ")}) select ?1, ?2, ${values.map((value, i) => `iif(${wins[i]}, ${value}, null)`).join(", ")} where ${wins.join(" or ")}
on conflict ("ownerId", "id") do update set ${names.map((name, i) => `${name} = iif(${wins[i]}, excluded.${name}, ${name})`).join(", ")};`;
};

// The same upsert for a change stamped after everything the history holds for
// its owner: every column wins, so there is nothing to look up. Same parameters.
const newestUpsertText = (table: string, columns: readonly string[]): string => {
  const names = columns.map(quoteIdentifier);
  const values = columns.map((_, i) => `?${7 + i}`);
  if (columns.includes("createdAt")) {
    names.push(quoteIdentifier(createdTimestampColumn));
    values.push("hex(?6)");
  }
  return `insert into ${quoteIdentifier(table)} ("ownerId", "id", ${names.join(", ")}) values (?1, ?2, ${values.join(", ")})
on conflict ("ownerId", "id") do update set ${names.map((name) => `${name} = excluded.${name}`).join(", ")};`;
};

// Parameters: ?1 owner id bytes, ?2 table, ?3 row id bytes, ?4 timestamp, then one per column value.
const valuesInsertText = (into: "quenli_history" | "quenli_message_quarantine", columns: readonly string[]): string =>
  `insert into ${into} ("ownerId", "table", "id", "column", "value", "timestamp") values ${rowValues(columns.length, (i) => `(?1, ?2, ?3, ${quoteText(columns[i]!)}, ?${5 + i}, ?4)`)} on conflict do nothing;`;

/** Texts made once per table and column list, so that the kept statement is found without rebuilding them. */
const textsByShape = new Map<string, { upsert: string; newestUpsert: string; history: string; quarantine: string }>();

const shapeTexts = (table: string, columns: readonly string[]) => {
  const key = JSON.stringify([table, columns]);
  let texts = textsByShape.get(key);
  if (texts === undefined) {
    texts = {
      upsert: changeUpsertText(table, columns),
      newestUpsert: newestUpsertText(table, columns),
      history: valuesInsertText("quenli_history", columns),
      quarantine: valuesInsertText("quenli_message_quarantine", columns),
    };
    textsByShape.set(key, texts);
  }
  return texts;
};

interface ChangeWrite {
  readonly ownerId: OwnerId;
  readonly ownerIdBytes: OwnerIdBytes;
  readonly table: string;
  readonly id: Id;
  readonly idBytes: IdBytes;
  readonly timestamp: TimestampBytes;
  /** Newer than every stamp of its owner in the history, so each of its values wins. */
  readonly newest: boolean;
}

/**
 * Writes one change's column values with their history, or holds them in the
 * quarantine when the schema does not know them. A column named twice counts
 * once, with its first value: the later one would lose on its equal timestamp.
 */
const writeChange =
  (deps: SqliteDep, known: (table: string, column: string) => boolean) =>
  (write: ChangeWrite, columns: readonly ColumnValue[]): Result<void, SqliteError> => {
    const seen = new Set<string>();
    const knownNames: string[] = [];
    const knownValues: SqliteValue[] = [];
    const heldNames: string[] = [];
    const heldValues: SqliteValue[] = [];
    for (const [column, value] of columns) {
      if (seen.has(column)) continue;
      seen.add(column);
      if (known(write.table, column)) {
        knownNames.push(column);
        knownValues.push(value);
      } else {
        heldNames.push(column);
        heldValues.push(value);
      }
    }
    const valuesOf = [write.ownerIdBytes, write.table, write.idBytes, write.timestamp];
    if (knownNames.length > 0) {
      const texts = shapeTexts(write.table, knownNames);
      const written = deps.sqlite.exec({
        sql: write.newest ? texts.newestUpsert : texts.upsert,
        // The newest upsert reads no history: its lookup's parameters stay unbound.
        parameters: write.newest
          ? [write.ownerId, write.id, null, null, null, write.timestamp, ...knownValues]
          : [write.ownerId, write.id, write.ownerIdBytes, write.table, write.idBytes, write.timestamp, ...knownValues],
        options: prepared,
      });
      if (!written.ok) return written;
      const recorded = deps.sqlite.exec({ sql: texts.history, parameters: [...valuesOf, ...knownValues], options: prepared });
      if (!recorded.ok) return recorded;
    }
    if (heldNames.length > 0) {
      const held = deps.sqlite.exec({ sql: shapeTexts(write.table, heldNames).quarantine, parameters: [...valuesOf, ...heldValues], options: prepared });
      if (!held.ok) return held;
    }
    return ok();
  };

/** The writes to the owner's timestamp index and usage row that applying changes makes. */
export interface TimestampIndexWrites {
  /** The owner's usage row, or both bounds set to `defaultTimestamp` when it has none. */
  readonly getUsage: (ownerId: OwnerIdBytes, defaultTimestamp: TimestampBytes) => Result<Usage, SqliteError>;
  readonly getInsertStrategy: typeof getInsertStrategy;
  /** Nothing changes when the timestamp is already there. */
  readonly insertTimestamp: TimestampStorage["insertTimestamp"];
  readonly appendRun: TimestampStorage["appendRun"];
  readonly updateUsage: (
    ownerId: OwnerIdBytes,
    storedBytes: number,
    first: TimestampBytes,
    last: TimestampBytes,
  ) => Result<void, SqliteError>;
}

/** The index writes of `storage`, with the usage row on the same database. */
export const timestampIndexWrites = (
  deps: SqliteDep,
  storage: Pick<TimestampStorage, "insertTimestamp" | "appendRun">,
): TimestampIndexWrites => ({
  getUsage: getUsage(deps),
  getInsertStrategy,
  insertTimestamp: storage.insertTimestamp,
  appendRun: storage.appendRun,
  updateUsage: updateUsage(deps),
});

const newerStampSql = `select 1 from quenli_history where "ownerId" = ?1 and "timestamp" >= ?2 limit 1;`;

/** Whether the history holds a stamp of the owner at least as new as `timestamp`. */
const historyHasStampFrom = (deps: SqliteDep, ownerIdBytes: OwnerIdBytes, timestamp: TimestampBytes): Result<boolean, SqliteError> => {
  const rows = deps.sqlite.exec({ sql: newerStampSql, parameters: [ownerIdBytes, timestamp], options: prepared });
  return rows.ok ? ok(rows.value.rows.length > 0) : rows;
};

/** Byte order, which is the order of timestamps. */
const isAfter = (a: TimestampBytes, b: TimestampBytes): boolean => {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i]! > b[i]!;
  return false;
};

export interface ApplyDeps extends SqliteDep {
  readonly dbSchema: DbSchema;
  readonly timestampIndex: TimestampIndexWrites;
}

/**
 * Writes the timestamped changes of one owner, in order, with their history,
 * quarantine and index entries. Runs inside the caller's transaction; the
 * first failing statement ends it with its error.
 *
 * `local` says the stamps come from this device's clock, one after another:
 * while they rise and the first is newer than any of the owner's history (one
 * lookup for the batch), their values win without a lookup per column.
 * Received changes are checked column by column.
 */
export const applyChangesToDb =
  (deps: ApplyDeps, local = false) =>
  (ownerId: OwnerId, messages: readonly ChangeMessage[]): Result<void, SqliteError> => {
    const first = messages[0];
    if (first === undefined) return ok();
    const ownerIdBytes = ownerIdToOwnerIdBytes(ownerId);
    const index = deps.timestampIndex;
    const write = writeChange(deps, isKnownColumn(deps.dbSchema));

    const usage = index.getUsage(ownerIdBytes, timestampToBytes(first.timestamp));
    if (!usage.ok) return usage;
    let { firstTimestamp, lastTimestamp } = usage.value;

    let newest = false;
    if (local) {
      const older = historyHasStampFrom(deps, ownerIdBytes, timestampToBytes(first.timestamp));
      if (!older.ok) return older;
      newest = !older.value;
    }
    let previous: TimestampBytes | null = null;
    // Stamps after all the owner's stored ones go on through one run of appends,
    // which another insert ends.
    let appends: ReturnType<TimestampIndexWrites["appendRun"]> | null = null;
    for (const { timestamp, change } of messages) {
      const timestampBytes = timestampToBytes(timestamp);
      // A stamp not after the one before could meet a value of this batch that is newer.
      if (newest && previous !== null && !isAfter(timestampBytes, previous)) newest = false;
      previous = timestampBytes;
      const target = { ownerId, ownerIdBytes, table: change.table, id: change.id, idBytes: idToIdBytes(change.id), timestamp: timestampBytes, newest };
      const applied = write(target, changeToColumns(change, timestampToDateIso(timestamp)));
      if (!applied.ok) return applied;
      const [strategy, nextFirst, nextLast] = index.getInsertStrategy(timestampBytes, firstTimestamp, lastTimestamp);
      firstTimestamp = nextFirst;
      lastTimestamp = nextLast;
      if (strategy !== "append") appends = null;
      const inserted =
        strategy === "append" ? (appends ??= index.appendRun(ownerIdBytes))(timestampBytes) : index.insertTimestamp(ownerIdBytes, timestampBytes, strategy);
      if (!inserted.ok) return inserted;
    }
    // A device stores no byte count of its own; the column takes 1.
    return index.updateUsage(ownerIdBytes, 1, firstTimestamp, lastTimestamp);
  };

export interface ApplyChangesDeps extends ApplyDeps, TimestampDeps {
  readonly console: StoreConsole;
  readonly clock: Clock;
  /** The owner of changes that name none. */
  readonly appOwnerId: OwnerId;
}

/**
 * Applies the changes of one local mutation inside the caller's transaction:
 * each takes the next clock timestamp and is written to its owner (the app
 * owner unless it names one). Each owner's group is queued in `outbox`, to be
 * sent once the transaction has committed; the clock is saved last. On an
 * error the caller rolls back and drops the outbox, which also puts the
 * clock in memory back.
 */
export const applyChanges =
  (deps: ApplyChangesDeps) =>
  (changes: readonly DbChange[], outbox: Outbox): Result<void, TimestampError | SqliteError> => {
    deps.console.log("[sync]", "applyChanges", { changes });
    const groups = new Map<OwnerId, ChangeMessage[]>();
    let timestamp: Timestamp = deps.clock.get();
    for (const { ownerId, ...change } of changes) {
      const next = sendTimestamp(deps)(timestamp);
      if (!next.ok) return next;
      timestamp = next.value;
      const owner = ownerId ?? deps.appOwnerId;
      let group = groups.get(owner);
      if (group === undefined) groups.set(owner, (group = []));
      group.push({ timestamp, change });
    }
    if (groups.size === 0) return ok();
    for (const [ownerId, messages] of groups) {
      const applied = applyChangesToDb(deps, true)(ownerId, messages);
      if (!applied.ok) return applied;
      const group: OutgoingGroup = { ownerId, messages };
      outbox.add(group);
    }
    const previous = deps.clock.get();
    const saved = deps.clock.save(timestamp);
    // A later step of the caller's transaction may still fail; the clock in
    // memory then goes back with the database.
    if (saved.ok) outbox.onRollback(() => deps.clock.revert(previous));
    return saved;
  };

/**
 * Writes every quarantined value whose table and column the schema now knows,
 * under its own timestamp (so newer values already written win), and removes
 * it from the quarantine. Values still unknown stay. Their timestamps are
 * already in the index.
 */
export const applyQuarantinedValues =
  (deps: Omit<ApplyDeps, "timestampIndex">) =>
  (): Result<void, SqliteError> => {
    const rows = deps.sqlite.exec(
      sql`select "ownerId", "timestamp", "table", "id", "column", "value" from quenli_message_quarantine;`,
    );
    if (!rows.ok) return rows;
    const known = isKnownColumn(deps.dbSchema);
    const write = applyColumnChange(deps);
    for (const row of rows.value.rows) {
      const table = row.table as string;
      const column = row.column as string;
      if (!known(table, column)) continue;
      const ownerIdBytes = row.ownerId as OwnerIdBytes;
      const idBytes = row.id as IdBytes;
      const timestamp = row.timestamp as TimestampBytes;
      const value = row.value ?? null;
      const applied = write({
        ownerId: ownerIdBytesToOwnerId(ownerIdBytes),
        ownerIdBytes,
        table,
        id: idBytesToId(idBytes),
        idBytes,
        column,
        value,
        timestamp,
      });
      if (!applied.ok) return applied;
      const removed = deps.sqlite.exec(sql.prepared`
        delete from quenli_message_quarantine
        where "ownerId" = ${ownerIdBytes} and "timestamp" = ${timestamp} and "table" = ${table}
          and "id" = ${idBytes} and "column" = ${column};`);
      if (!removed.ok) return removed;
    }
    return ok();
  };
