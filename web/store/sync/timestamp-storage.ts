// Each owner's change timestamps as an indexable skip list in SQLite, so that
// reconciliation can ask for sizes, positions and range fingerprints in time
// logarithmic in the number of timestamps.
//
// Every row is a node; its span is the timestamps after the nearest earlier
// node of at least its level, up to and including itself. "c" is the span's
// size and ("h1", "h2") its XOR fingerprint, so prefix counts and fingerprints
// are sums (XORs) of the spans passed on a walk from the top level down.

import { sha256 } from "@noble/hashes/sha2.js";
import type { SqliteDep } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import type { SqliteValue } from "../core/columns.ts";
import type { SqliteError } from "../core/errors.ts";
import type { SqliteQuery, SqliteRow } from "../core/sqlite.ts";
import { err, ok, type Result } from "../core/result.ts";
import type { Brand } from "../core/type.ts";
import type { RandomDep } from "./deps.ts";
import type { OwnerIdBytes } from "./owner.ts";
import { compareBytes, timestampBytesLength, type TimestampBytes } from "./timestamp.ts";

/** 12 bytes: the XOR of the first 12 bytes of each timestamp's SHA-256. */
export type Fingerprint = Uint8Array & Brand<"Fingerprint">;
export const fingerprintLength = 12;

/** Stands above every timestamp: a range bounded by it reaches the end of the list. */
export const InfiniteUpperBound = Symbol("InfiniteUpperBound");
export type InfiniteUpperBound = typeof InfiniteUpperBound;
export type RangeUpperBound = TimestampBytes | InfiniteUpperBound;

export const RangeType = { Skip: 0, Fingerprint: 1, Timestamps: 2 } as const;

export interface FingerprintRange {
  readonly type: typeof RangeType.Fingerprint;
  readonly upperBound: RangeUpperBound;
  readonly fingerprint: Fingerprint;
}

export type InsertStrategy = "append" | "prepend" | "insert";

export const skiplistMaxLevel = 10;

export const timestampToFingerprint = (timestamp: TimestampBytes): Fingerprint =>
  sha256(timestamp).slice(0, fingerprintLength) as Fingerprint;

const read48 = (bytes: Uint8Array, offset: number): number =>
  new DataView(bytes.buffer, bytes.byteOffset + offset, 6).getUint16(0) * 2 ** 32 +
  new DataView(bytes.buffer, bytes.byteOffset + offset + 2, 4).getUint32(0);

const write48 = (bytes: Uint8Array, offset: number, value: number): void => {
  const view = new DataView(bytes.buffer, bytes.byteOffset + offset, 6);
  view.setUint16(0, Math.floor(value / 2 ** 32));
  view.setUint32(2, value % 2 ** 32);
};

/** The two 48-bit big-endian halves the table keeps. */
export const fingerprintToNumbers = (fingerprint: Fingerprint): readonly [number, number] => [
  read48(fingerprint, 0),
  read48(fingerprint, 6),
];

export const numbersToFingerprint = (h1: number, h2: number): Fingerprint => {
  const bytes = new Uint8Array(fingerprintLength);
  write48(bytes, 0, h1);
  write48(bytes, 6, h2);
  return bytes as Fingerprint;
};

/** Level k with probability 0.75 × 0.25^(k−1); level 10 takes the remainder. */
export const randomSkiplistLevel = (deps: RandomDep): number => {
  let level = 1;
  while (level < skiplistMaxLevel && deps.random.next() <= 0.25) level++;
  return level;
};

export const getInsertStrategy = (
  timestamp: TimestampBytes,
  first: TimestampBytes,
  last: TimestampBytes,
): readonly [InsertStrategy, TimestampBytes, TimestampBytes] => {
  if (compareBytes(timestamp, last) === 1) return ["append", first, timestamp];
  if (compareBytes(timestamp, first) === -1) return ["prepend", timestamp, last];
  return ["insert", first, last];
};

export const createTimestampStorageTables = (deps: SqliteDep): Result<void, SqliteError> => {
  for (const query of [
    sql`create table quenli_timestamp ("ownerId" blob not null, "t" blob not null, "h1" integer, "h2" integer, "c" integer, "l" integer not null, primary key ("ownerId", "t")) strict;`,
    sql`create index quenli_timestamp_index on quenli_timestamp ("ownerId", "l", "t", "h1", "h2", "c");`,
    sql`create table quenli_usage ("ownerId" blob primary key, "storedBytes" integer not null, "firstTimestamp" blob, "lastTimestamp" blob) strict;`,
  ]) {
    const created = deps.sqlite.exec(query);
    if (!created.ok) return created;
  }
  return ok();
};

// ---------------------------------------------------------------------------
// Statements. Parameters are numbered: ?1 is always the owner id.

const xor = (a: string, b: string) => `((${a}) | (${b})) - ((${a}) & (${b}))`;
const topLevel = `(select max(l) from quenli_timestamp where "ownerId" = ?1)`;
// Sorts above every 16-byte timestamp: longer blobs with an equal prefix compare greater.
const aboveAll = `x'${"ff".repeat(timestampBytesLength + 1)}'`;
const before = `x''`;

// The walk's next node n: of exactly its level, after its position (and within
// `limit`), found and read through the covering index; null when there is none.
const nextNode = (limit = "") =>
  `left join quenli_timestamp n on n."ownerId" = ?1 and n.l = walk.l and n.t = (select min(t) from quenli_timestamp where "ownerId" = ?1 and l = walk.l and t > walk.t${limit})`;

/**
 * Walks towards ?2, stepping onto every node before it and adding to (c, h1, h2)
 * the spans of those stepped onto below level ?5 (at least 2). Above that level
 * a walk only finds its way, so it starts where a walk from the top would be
 * after level ?5: on the last node before ?2 of level ?5 or higher, found by one
 * lookup per level (written out per level: a recursion over the levels pays for
 * its queue at every step). Each descent row (d = 1) holds the sum so far, that is
 * after finishing level l + 1.
 */
const lastBeforeAtOrAboveLevel = `max(${Array.from(
  { length: skiplistMaxLevel - 1 },
  (_, i) =>
    `coalesce(iif(?5 <= ${i + 2}, (select max(t) from quenli_timestamp where "ownerId" = ?1 and l = ${i + 2} and t < ?2)), ${before})`,
).join(",\n    ")})`;
const walkTowardTimestamp = `walk(l, t, c, h1, h2, d) as (
  select ?5 - 1, ${lastBeforeAtOrAboveLevel}, 0, 0, 0, 1
  union all
  select iif(n.t is null, walk.l - 1, walk.l), coalesce(n.t, walk.t),
    iif(n.t is not null and walk.l < ?5, walk.c + n.c, walk.c),
    iif(n.t is not null and walk.l < ?5, ${xor("walk.h1", "n.h1")}, walk.h1),
    iif(n.t is not null and walk.l < ?5, ${xor("walk.h2", "n.h2")}, walk.h2),
    n.t is null
  from walk ${nextNode(" and t < ?2")}
  where walk.l > 0
)`;

const prepared = (text: string, parameters: readonly SqliteValue[]): SqliteQuery => ({
  sql: text,
  parameters,
  options: { prepare: true },
});

// ?1 owner, ?2 timestamp, ?3 h1, ?4 h2, ?5 level.
const insertNodeSql = `insert into quenli_timestamp ("ownerId", "t", "h1", "h2", "c", "l") values (?1, ?2, ?3, ?4, 1, ?5) on conflict do nothing;`;

// The new node's span is itself plus the spans of the nodes the walk stepped onto below its level.
const appendSql = `with recursive ${walkTowardTimestamp}
insert into quenli_timestamp ("ownerId", "t", "h1", "h2", "c", "l")
select ?1, ?2, ${xor("?3", "h1")}, ${xor("?4", "h2")}, 1 + c, ?5 from walk where l = 0
on conflict do nothing;`;

// The first node of exactly level k after ?2 for every level k ≥ 2, in one row;
// a missing one sorts above every timestamp. Then one row per level with that
// node s and the first node after ?2 of any higher level, above: s is that
// level's successor when it comes before above.
const firstAfterByLevel = Array.from(
  { length: skiplistMaxLevel - 1 },
  (_, i) =>
    `coalesce((select min(t) from quenli_timestamp where "ownerId" = ?1 and l = ${i + 2} and t > ?2), ${aboveAll}) as s${i + 2}`,
).join(",\n  ");
const successorRows = Array.from({ length: skiplistMaxLevel - 1 }, (_, i) => {
  const k = i + 2;
  const higher = Array.from({ length: skiplistMaxLevel - k }, (_, j) => `s${k + 1 + j}`);
  const above = higher.length === 0 ? aboveAll : higher.length === 1 ? higher[0]! : `min(${higher.join(", ")})`;
  return `select ${k}, s${k}, ${above} from first_after`;
}).join("\n  union all ");
const successors = `first_after(${Array.from({ length: skiplistMaxLevel - 1 }, (_, i) => `s${i + 2}`).join(", ")}) as materialized (select
  ${firstAfterByLevel}),
successor(k, s, above) as (
  ${successorRows}
)`;

// ?1 owner, ?2 bound, ?3 level: the last node of exactly that level before the bound.
const lastOfLevelSql = `select max(t) as t from quenli_timestamp where "ownerId" = ?1 and l = ?3 and t < ?2;`;
// ?1 owner, ?2 bound, ?3 level, ?4 start: the spans of that level's nodes between.
const levelSpansSql = `select c, h1, h2 from quenli_timestamp where "ownerId" = ?1 and l = ?3 and t > ?4 and t < ?2;`;
const storedFromSql = `select 1 from quenli_timestamp where "ownerId" = ?1 and t >= ?2 limit 1;`;
// ?1 owner, ?2 timestamp, ?3 h1, ?4 h2, ?5 level, ?6 count: a node whose span is known.
const insertSpanSql = `insert into quenli_timestamp ("ownerId", "t", "h1", "h2", "c", "l") values (?1, ?2, ?3, ?4, ?6, ?5) on conflict do nothing;`;

/**
 * After a node of level ?5 (inserted with {?2} as its span) went in: the
 * successor of each level k ≥ 2 is the first node of level k after ?2 with no
 * higher node in between. Above level ?5 its span now also holds ?2; at or
 * below, its span now starts after ?2 and loses the spans the walk collected
 * below level k, which the new node's span gains. Without the walk (?5 = 1, or
 * nothing before ?2) nothing is collected, so only successors above ?5 change.
 * Each changed row is found by its key and changed by its own level's delta,
 * the new node's under level 0; the rows are not looked up beforehand.
 */
const successorsWithWalkSql = `with recursive ${walkTowardTimestamp},
collected(c, h1, h2) as materialized (select c, h1, h2 from walk where +l = 0),
below(k, c, h1, h2) as (
  select walk.l + 1, collected.c - walk.c, ${xor("collected.h1", "walk.h1")}, ${xor("collected.h2", "walk.h2")} from walk, collected where +walk.d = 1
),
${successors},
delta(k, c, h1, h2) as materialized (
  select 0, c, h1, h2 from collected
  union all select successor.k, 1, ?3, ?4 from successor where successor.k > ?5
  union all select below.k, -below.c, below.h1, below.h2 from below where below.k >= 2
)
update quenli_timestamp set (h1, h2, c) = (
  select ${xor("quenli_timestamp.h1", "delta.h1")}, ${xor("quenli_timestamp.h2", "delta.h2")}, quenli_timestamp.c + delta.c
  from delta where delta.k = iif(quenli_timestamp.t = ?2, 0, quenli_timestamp.l)
)
where "ownerId" = ?1 and t in (
  select ?2 union all select s from successor where s < above and (k > ?5 or k in (select k from below))
);`;

const successorsOnlySql = `with ${successors}
update quenli_timestamp set h1 = ${xor("h1", "?3")}, h2 = ${xor("h2", "?4")}, c = c + 1
where "ownerId" = ?1 and t in (select s from successor where s < above and k > ?5);`;

// Sum of the spans of all nodes of each level after the position, moving to the last.
// With ?2 set, only nodes not after ?2 count: the number of timestamps ≤ ?2.
const countWalk = (limit: string) => `walk(l, t, c) as (
  select coalesce(${topLevel}, 0), ${before}, 0
  union all
  select walk.l - 1,
    coalesce((select max(t) from quenli_timestamp where "ownerId" = ?1 and l = walk.l and t > walk.t${limit}), walk.t),
    walk.c + coalesce((select sum(c) from quenli_timestamp where "ownerId" = ?1 and l = walk.l and t > walk.t${limit}), 0)
  from walk where walk.l > 0
)`;

const sizeSql = `with recursive ${countWalk("")} select c from walk where l = 0;`;

// ?2 bound: the first timestamp not below it, and how many timestamps are up to it.
const lowerBoundSql = `with recursive
target(t) as (select min(t) from quenli_timestamp where "ownerId" = ?1 and t >= ?2),
${countWalk(" and t <= (select t from target)")}
select (select t from target) as target, c from walk where l = 0;`;

/**
 * For each entry e of the JSON list ?2: walk down with a fence, stepping onto a
 * node only while it lies before the fence and the count stays within e; a node
 * that would overshoot becomes the fence. The walk ends at the timestamp at
 * position e − 1 with the prefix fingerprint of positions 0 to e − 1.
 */
const stepOnto = "(n.t is not null and n.t < walk.fence and walk.c + n.c <= walk.e)";
const prefixSql = `with recursive
ends(i, e) as (select key, value from json_each(?2)),
walk(i, e, l, t, fence, c, h1, h2) as (
  select i, e, coalesce(${topLevel}, 0), ${before}, ${aboveAll}, 0, 0, 0 from ends
  union all
  select walk.i, walk.e,
    iif(${stepOnto}, walk.l, walk.l - 1),
    iif(${stepOnto}, n.t, walk.t),
    iif(not ${stepOnto} and n.t is not null and n.t < walk.fence, n.t, walk.fence),
    iif(${stepOnto}, walk.c + n.c, walk.c),
    iif(${stepOnto}, ${xor("walk.h1", "n.h1")}, walk.h1),
    iif(${stepOnto}, ${xor("walk.h2", "n.h2")}, walk.h2)
  from walk ${nextNode()}
  where walk.c < walk.e and walk.l > 0
)
select i, t, h1, h2, (select min(q.t) from quenli_timestamp q where q."ownerId" = ?1 and q.t > walk.t) as next
from walk where c = e order by i;`;

// ---------------------------------------------------------------------------

export interface TimestampStorage {
  /** Draws a level and inserts the node; a timestamp already present changes nothing. */
  readonly insertTimestamp: (
    ownerId: OwnerIdBytes,
    timestamp: TimestampBytes,
    strategy: InsertStrategy,
  ) => Result<void, SqliteError>;
  /**
   * A run of appends for one owner: each timestamp after every stored one and
   * after the one before, as `insertTimestamp` with "append" writes them. The
   * spans of the list's tail are read once and then kept in memory, so a node
   * above level 1 needs no walk of the list. Use one only while nothing else
   * writes the owner's timestamps: drop it at any other insert.
   */
  readonly appendRun: (ownerId: OwnerIdBytes) => (timestamp: TimestampBytes) => Result<void, SqliteError>;
  readonly getSize: (ownerId: OwnerIdBytes) => number | null;
  /** Fingerprint of the timestamps at positions begin to end − 1. */
  readonly fingerprint: (ownerId: OwnerIdBytes, begin: number, end: number) => Fingerprint | null;
  /** One range per cumulative end position (ascending, at most the size). */
  readonly fingerprintRanges: (
    ownerId: OwnerIdBytes,
    ends: readonly number[],
    upperBound?: RangeUpperBound,
  ) => readonly FingerprintRange[] | null;
  /** Position of the first timestamp not smaller than `upperBound`, or `end`. */
  readonly findLowerBound: (ownerId: OwnerIdBytes, begin: number, end: number, upperBound: RangeUpperBound) => number | null;
  /**
   * Calls `callback` for positions begin to end − 1 in order until it answers
   * false. Answers false only when a read failed (reported first).
   */
  readonly iterate: (
    ownerId: OwnerIdBytes,
    begin: number,
    end: number,
    callback: (timestamp: TimestampBytes, position: number) => boolean,
  ) => boolean;
  /** Those of the given timestamps that the index holds. */
  readonly getExistingTimestamps: (
    ownerId: OwnerIdBytes,
    timestamps: readonly TimestampBytes[],
  ) => Result<readonly TimestampBytes[], SqliteError>;
  readonly deleteOwner: (ownerId: OwnerIdBytes) => boolean;
}

export interface TimestampStorageOptions {
  /** Told of every SQL failure of an operation that answers null or false. */
  readonly onStorageError: (error: SqliteError) => void;
}

const assertRange = (begin: number, end: number): void => {
  if (!(Number.isSafeInteger(begin) && Number.isSafeInteger(end) && 0 <= begin && begin <= end))
    throw new Error("invalid begin or end");
};

const zeroFingerprint = (): Fingerprint => new Uint8Array(fingerprintLength) as Fingerprint;

// Rows come back from one SQLite connection that wrote them, so their types are known.
const blob = (row: SqliteRow, column: string) => row[column] as TimestampBytes;

/** The count and fingerprint halves of a run of timestamps. */
interface Span {
  readonly c: number;
  readonly h1: number;
  readonly h2: number;
}
const integer = (row: SqliteRow, column: string) => row[column] as number;

// Rows read per statement while iterating, so a callback that stops early
// does not pay for the whole range.
const iteratePage = 1000;

export const createTimestampStorage = (
  deps: SqliteDep & RandomDep,
  { onStorageError }: TimestampStorageOptions,
): TimestampStorage => {
  const { sqlite } = deps;

  // Runs a read; a failure is reported and answers null.
  const read = (query: SqliteQuery): readonly SqliteRow[] | null => {
    const result = sqlite.exec(query);
    if (result.ok) return result.value.rows;
    onStorageError(result.error);
    return null;
  };

  const prefixes = (ownerId: OwnerIdBytes, ends: readonly number[]) => {
    const rows = read(prepared(prefixSql, [ownerId, JSON.stringify(ends)]));
    if (rows === null) return null;
    // A missing walk means an end beyond the size: the caller broke its promise.
    if (rows.length !== ends.length) throw new Error("fingerprint range end beyond the size");
    return rows.map((row) => ({
      position: row.t === null || (row.t as Uint8Array).length === 0 ? null : blob(row, "t"),
      h1: integer(row, "h1"),
      h2: integer(row, "h2"),
      next: row.next === null ? null : blob(row, "next"),
    }));
  };

  const fingerprintRanges: TimestampStorage["fingerprintRanges"] = (ownerId, ends, upperBound = InfiniteUpperBound) => {
    const walked = prefixes(ownerId, ends);
    if (walked === null) return null;
    return walked.map((prefix, i) => {
      const previous = walked[i - 1];
      const fingerprint =
        previous === undefined
          ? numbersToFingerprint(prefix.h1, prefix.h2)
          : numbersToFingerprint(xorNumbers(prefix.h1, previous.h1), xorNumbers(prefix.h2, previous.h2));
      const isLast = i === walked.length - 1;
      return {
        type: RangeType.Fingerprint,
        upperBound: isLast ? upperBound : (prefix.next ?? InfiniteUpperBound),
        fingerprint,
      };
    });
  };

  // The walk to prefix position + 1 ends on the timestamp at that position.
  const timestampAt = (ownerId: OwnerIdBytes, position: number): TimestampBytes | null => {
    const walked = prefixes(ownerId, [position + 1]);
    return walked === null ? null : walked[0]!.position;
  };

  const insertTimestamp: TimestampStorage["insertTimestamp"] = (ownerId, timestamp, strategy) => {
    const level = randomSkiplistLevel(deps);
    const [h1, h2] = fingerprintToNumbers(timestampToFingerprint(timestamp));
    const parameters = [ownerId, timestamp, h1, h2, level];
    if (strategy === "append") {
      const appended = sqlite.exec(prepared(level === 1 ? insertNodeSql : appendSql, parameters));
      return appended.ok ? ok() : appended;
    }
    const inserted = sqlite.exec(prepared(insertNodeSql, parameters));
    if (!inserted.ok) return inserted;
    if (inserted.value.changes === 0) return ok();
    // Nothing lies before a prepended timestamp, and a level-1 node collects nothing.
    const withWalk = strategy === "insert" && level > 1;
    const updated = sqlite.exec(prepared(withWalk ? successorsWithWalkSql : successorsOnlySql, parameters));
    return updated.ok ? ok() : updated;
  };

  /**
   * The tail's spans before `bound`, by level k (index k − 1): the count and
   * fingerprint of the nodes after the last one of level k or higher. The nodes
   * of level k − 1 after that one tile it, up to the tail of level k − 1.
   * Null when a node at or after the bound is stored: then it is no append.
   */
  const readTail = (ownerId: OwnerIdBytes, bound: TimestampBytes): Result<Span[] | null, SqliteError> => {
    const stored = sqlite.exec(prepared(storedFromSql, [ownerId, bound]));
    if (!stored.ok) return stored;
    if (stored.value.rows.length > 0) return ok(null);
    const lastOfLevel: (TimestampBytes | null)[] = [];
    for (let level = 1; level <= skiplistMaxLevel; level++) {
      const last = sqlite.exec(prepared(lastOfLevelSql, [ownerId, bound, level]));
      if (!last.ok) return last;
      lastOfLevel.push((last.value.rows[0]?.t ?? null) as TimestampBytes | null);
    }
    // starts[k − 1]: the last node of level k or higher, or null for the list's start.
    const starts: (TimestampBytes | null)[] = new Array<TimestampBytes | null>(skiplistMaxLevel).fill(null);
    let latest: TimestampBytes | null = null;
    for (let level = skiplistMaxLevel; level >= 1; level--) {
      const last = lastOfLevel[level - 1]!;
      if (last !== null && (latest === null || compareBytes(last, latest) === 1)) latest = last;
      starts[level - 1] = latest;
    }
    const tail: Span[] = [{ c: 0, h1: 0, h2: 0 }];
    for (let level = 2; level <= skiplistMaxLevel; level++) {
      const spans = sqlite.exec(prepared(levelSpansSql, [ownerId, bound, level - 1, starts[level - 1] ?? new Uint8Array(0)]));
      if (!spans.ok) return spans;
      let { c, h1, h2 } = tail[level - 2]!;
      for (const row of spans.value.rows) {
        c += integer(row, "c");
        h1 = xorNumbers(h1, integer(row, "h1"));
        h2 = xorNumbers(h2, integer(row, "h2"));
      }
      tail.push({ c, h1, h2 });
    }
    return ok(tail);
  };

  const appendRun: TimestampStorage["appendRun"] = (ownerId) => {
    let tail: Span[] | null = null;
    let previous: TimestampBytes | null = null;
    // Once the stored list is not as a run of appends needs, every append goes the walking way.
    let walking = false;
    return (timestamp) => {
      if (previous !== null && compareBytes(timestamp, previous) !== 1) walking = true;
      previous = timestamp;
      if (!walking && tail === null) {
        const read = readTail(ownerId, timestamp);
        if (!read.ok) return read;
        tail = read.value;
        walking = tail === null;
      }
      if (walking || tail === null) return insertTimestamp(ownerId, timestamp, "append");
      const level = randomSkiplistLevel(deps);
      const [fh1, fh2] = fingerprintToNumbers(timestampToFingerprint(timestamp));
      const below = tail[level - 1]!;
      const h1 = xorNumbers(below.h1, fh1);
      const h2 = xorNumbers(below.h2, fh2);
      const inserted = sqlite.exec(prepared(insertSpanSql, [ownerId, timestamp, h1, h2, level, below.c + 1]));
      if (!inserted.ok) return inserted;
      if (inserted.value.changes === 0) return ok();
      // The new node ends the tail of its level and those below; above, it joins the tail.
      for (let k = 1; k <= skiplistMaxLevel; k++) {
        const span = tail[k - 1]!;
        tail[k - 1] = k <= level ? { c: 0, h1: 0, h2: 0 } : { c: span.c + 1, h1: xorNumbers(span.h1, fh1), h2: xorNumbers(span.h2, fh2) };
      }
      return ok();
    };
  };

  return {
    insertTimestamp,
    appendRun,

    getSize: (ownerId) => {
      const rows = read(prepared(sizeSql, [ownerId]));
      return rows === null ? null : integer(rows[0]!, "c");
    },

    fingerprint: (ownerId, begin, end) => {
      assertRange(begin, end);
      if (begin === end) return zeroFingerprint();
      const ranges = fingerprintRanges(ownerId, begin === 0 ? [end] : [begin, end]);
      return ranges === null ? null : ranges[ranges.length - 1]!.fingerprint;
    },

    fingerprintRanges,

    findLowerBound: (ownerId, begin, end, upperBound) => {
      assertRange(begin, end);
      if (end === 0 || begin === end || upperBound === InfiniteUpperBound) return end;
      const rows = read(prepared(lowerBoundSql, [ownerId, upperBound]));
      if (rows === null) return null;
      const row = rows[0]!;
      return row.target === null ? end : integer(row, "c") - 1;
    },

    iterate: (ownerId, begin, end, callback) => {
      assertRange(begin, end);
      if (begin === end) return true;
      const first = timestampAt(ownerId, begin);
      if (first === null) return false;
      if (!callback(first, begin) || end - begin === 1) return true;
      let last = first;
      let position = begin + 1;
      while (position < end) {
        const rows = read(
          sql`select t from quenli_timestamp where "ownerId" = ${ownerId} and t > ${last} order by t limit ${Math.min(iteratePage, end - position)};`,
        );
        if (rows === null) return false;
        if (rows.length === 0) throw new Error("invalid begin or end");
        for (const row of rows) {
          last = blob(row, "t");
          if (!callback(last, position++)) return true;
        }
      }
      return true;
    },

    getExistingTimestamps: (ownerId, timestamps) => {
      const joined = new Uint8Array(timestamps.length * timestampBytesLength);
      timestamps.forEach((timestamp, i) => joined.set(timestamp, i * timestampBytesLength));
      const found = sqlite.exec(sql`with recursive
position(i) as (select 1 where length(${joined}) > 0 union all select i + 16 from position where i + 16 <= length(${joined}))
select n.t from position join quenli_timestamp n on n."ownerId" = ${ownerId} and n.t = substr(${joined}, position.i, 16) order by position.i;`);
      return found.ok ? ok(found.value.rows.map((row) => blob(row, "t"))) : found;
    },

    deleteOwner: (ownerId) => {
      const deleted = sqlite.exec(sql`delete from quenli_timestamp where "ownerId" = ${ownerId};`);
      if (deleted.ok) return true;
      onStorageError(deleted.error);
      return false;
    },
  };
};

const xorNumbers = (a: number, b: number): number => {
  // Bitwise operators in JavaScript stop at 32 bits; split the 48-bit halves.
  const high = (Math.floor(a / 2 ** 24) ^ Math.floor(b / 2 ** 24)) >>> 0;
  const low = ((a % 2 ** 24) ^ (b % 2 ** 24)) >>> 0;
  return high * 2 ** 24 + low;
};

// ---------------------------------------------------------------------------
// The per-owner usage row: its first and last timestamp choose the insert path.

export interface Usage {
  readonly storedBytes: number | null;
  readonly firstTimestamp: TimestampBytes;
  readonly lastTimestamp: TimestampBytes;
}

export const getUsage =
  (deps: SqliteDep) =>
  (ownerId: OwnerIdBytes, defaultTimestamp: TimestampBytes): Result<Usage, SqliteError> => {
    const rows = deps.sqlite.exec(
      sql.prepared`select "storedBytes", "firstTimestamp", "lastTimestamp" from quenli_usage where "ownerId" = ${ownerId};`,
    );
    if (!rows.ok) return rows;
    const row = rows.value.rows[0];
    if (row === undefined) return ok({ storedBytes: null, firstTimestamp: defaultTimestamp, lastTimestamp: defaultTimestamp });
    if (row.firstTimestamp === null || row.lastTimestamp === null) throw new Error("not null");
    return ok({
      storedBytes: integer(row, "storedBytes"),
      firstTimestamp: blob(row, "firstTimestamp"),
      lastTimestamp: blob(row, "lastTimestamp"),
    });
  };

export const updateUsage =
  (deps: SqliteDep) =>
  (
    ownerId: OwnerIdBytes,
    storedBytes: number,
    firstTimestamp: TimestampBytes,
    lastTimestamp: TimestampBytes,
  ): Result<void, SqliteError> => {
    const written = deps.sqlite.exec(
      sql.prepared`insert into quenli_usage ("ownerId", "storedBytes", "firstTimestamp", "lastTimestamp") values (${ownerId}, ${storedBytes}, ${firstTimestamp}, ${lastTimestamp})
on conflict ("ownerId") do update set "storedBytes" = excluded."storedBytes", "firstTimestamp" = excluded."firstTimestamp", "lastTimestamp" = excluded."lastTimestamp";`,
    );
    return written.ok ? ok() : err(written.error);
  };
