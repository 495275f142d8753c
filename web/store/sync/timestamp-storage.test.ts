import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";
import fc from "fast-check";
import { createHash } from "node:crypto";
import { describe, expect, test } from "vitest";
import { getOrThrow } from "../core/result.ts";
import { sql } from "../core/sql.ts";
import { memorySqlite } from "../core/sqlite-fixture.ts";
import type { SqliteError } from "../core/errors.ts";
import type { Sqlite } from "../core/sqlite.ts";
import type { OwnerIdBytes } from "./owner.ts";
import {
  createTimestampStorage,
  createTimestampStorageTables,
  fingerprintToNumbers,
  getInsertStrategy,
  getUsage,
  InfiniteUpperBound,
  numbersToFingerprint,
  randomSkiplistLevel,
  RangeType,
  skiplistMaxLevel,
  timestampToFingerprint,
  updateUsage,
  type Fingerprint,
  type RangeUpperBound,
  type TimestampStorage,
} from "./timestamp-storage.ts";
import { syncVectors } from "./vectors.fixture.ts";
import { createTimestamp, timestampToBytes, type Counter, type Millis, type NodeId, type TimestampBytes } from "./timestamp.ts";

// --- fixtures -------------------------------------------------------------

const ownerBytes = (n: number) => Uint8Array.from({ length: 16 }, (_, i) => (i === 15 ? n : 0xa0)) as OwnerIdBytes;

// Small numbers map onto timestamps that differ in millis, counter or node id.
const ts = (n: number): TimestampBytes =>
  timestampToBytes(
    createTimestamp({
      millis: (1_700_000_000_000 + (n >> 3)) as Millis,
      counter: ((n >> 1) & 3) as Counter,
      nodeId: (n & 1 ? "ffeeddccbbaa9988" : "0011223344556677") as NodeId,
    }),
  );

/** A random source that yields the draws making the next insert reach `level`. */
const scriptedRandom = () => {
  const draws: number[] = [];
  return {
    random: {
      next: () => {
        const draw = draws.shift();
        if (draw === undefined) throw new Error("no draw scripted");
        return draw;
      },
    },
    nextLevel: (level: number) => {
      // Exactly 0.25 still raises the level; level 10 needs no stopping draw.
      for (let i = 1; i < level; i++) draws.push(0.25);
      if (level < skiplistMaxLevel) draws.push(0.75);
    },
  };
};

async function storageFixture() {
  const sqlite = await memorySqlite();
  getOrThrow(createTimestampStorageTables({ sqlite }));
  const scripted = scriptedRandom();
  const errors: SqliteError[] = [];
  const storage = createTimestampStorage({ sqlite, random: scripted.random }, { onStorageError: (e) => errors.push(e) });
  // Inserts the way applying changes does: the usage row picks the path.
  const insert = (owner: OwnerIdBytes, t: TimestampBytes, level: number) => {
    const usage = getOrThrow(getUsage({ sqlite })(owner, t));
    const [strategy, first, last] = getInsertStrategy(t, usage.firstTimestamp, usage.lastTimestamp);
    scripted.nextLevel(level);
    getOrThrow(storage.insertTimestamp(owner, t, strategy));
    getOrThrow(updateUsage({ sqlite })(owner, 1, first, last));
    return strategy;
  };
  return { sqlite, storage, errors, insert, scripted };
}

interface Node {
  readonly t: string;
  readonly l: number;
  readonly c: number;
  readonly fingerprint: string;
}

const nodesOf = (sqlite: Sqlite, owner: OwnerIdBytes): Node[] =>
  getOrThrow(sqlite.exec(sql`select t, l, c, h1, h2 from quenli_timestamp where "ownerId" = ${owner} order by t;`)).rows.map(
    (row) => ({
      t: bytesToHex(row.t as Uint8Array),
      l: row.l as number,
      c: row.c as number,
      fingerprint: bytesToHex(numbersToFingerprint(row.h1 as number, row.h2 as number)),
    }),
  );

const xorAll = (timestamps: readonly string[]): string => {
  const acc = new Uint8Array(12);
  for (const t of timestamps) {
    const f = timestampToFingerprint(hexToBytes(t) as TimestampBytes);
    for (let i = 0; i < 12; i++) acc[i]! ^= f[i]!;
  }
  return bytesToHex(acc);
};

/** Recomputes every node's count and fingerprint from its span. */
const checkInvariants = (nodes: readonly Node[]) => {
  nodes.forEach((node, i) => {
    let start = i;
    while (start > 0 && nodes[start - 1]!.l < node.l) start--;
    const span = nodes.slice(start, i + 1).map((n) => n.t);
    expect({ t: node.t, c: node.c, fingerprint: node.fingerprint }).toEqual({ t: node.t, c: span.length, fingerprint: xorAll(span) });
    expect(node.l).toBeGreaterThanOrEqual(1);
    expect(node.l).toBeLessThanOrEqual(skiplistMaxLevel);
  });
};

const hex = (bytes: Uint8Array) => bytesToHex(bytes);
const bound = (range: { upperBound: TimestampBytes | typeof InfiniteUpperBound }) =>
  range.upperBound === InfiniteUpperBound ? "infinite" : hex(range.upperBound);

const collect = (storage: TimestampStorage, owner: OwnerIdBytes, begin: number, end: number) => {
  const seen: [string, number][] = [];
  expect(storage.iterate(owner, begin, end, (t, position) => (seen.push([hex(t), position]), true))).toBe(true);
  return seen;
};

// --- model-based property ---------------------------------------------------

describe("the index against a sorted model", () => {
  const levelArb = fc.oneof(
    { arbitrary: fc.constant(1), weight: 8 },
    { arbitrary: fc.constant(2), weight: 4 },
    { arbitrary: fc.integer({ min: 3, max: skiplistMaxLevel }), weight: 3 },
  );
  const insertsArb = fc
    .record({
      order: fc.constantFrom("ascending", "descending", "random"),
      inserts: fc.array(fc.record({ n: fc.integer({ min: 0, max: 120 }), level: levelArb }), { maxLength: 45 }),
    })
    .map(({ order, inserts }) =>
      order === "random" ? inserts : [...inserts].sort((a, b) => (order === "ascending" ? a.n - b.n : b.n - a.n)),
    );
  const probesArb = fc.record({ a: fc.nat(), b: fc.nat(), ends: fc.array(fc.nat(), { maxLength: 5 }), bound: fc.integer({ min: -1, max: 121 }) });

  test("positions, sizes, fingerprints and ranges agree with the model after every insert", async () => {
    const f = await storageFixture();
    // Another owner's timestamps interleave with every run's, so a query that forgets the owner shows.
    const neighbour = ownerBytes(0);
    for (const n of [0, 7, 33, 60, 61, 95, 120]) f.insert(neighbour, ts(n), 3);
    let run = 0;
    fc.assert(
      fc.property(insertsArb, fc.array(probesArb, { minLength: 45, maxLength: 45 }), (inserts, probes) => {
        const owner = ownerBytes(++run);
        const model: string[] = [];
        inserts.forEach(({ n, level }, step) => {
          const t = hex(ts(n));
          const before = nodesOf(f.sqlite, owner);
          f.insert(owner, ts(n), level);
          if (model.includes(t)) {
            expect(nodesOf(f.sqlite, owner)).toEqual(before);
          } else {
            model.push(t);
            model.sort();
          }
          const nodes = nodesOf(f.sqlite, owner);
          expect(nodes.map((node) => node.t)).toEqual(model);
          checkInvariants(nodes);
          expect(f.storage.getSize(owner)).toBe(model.length);

          const { a, b, ends, bound: boundN } = probes[step]!;
          const begin = model.length === 0 ? 0 : a % (model.length + 1);
          const end = begin + (model.length === 0 ? 0 : b % (model.length - begin + 1));
          expect(hex(f.storage.fingerprint(owner, begin, end)!)).toBe(xorAll(model.slice(begin, end)));
          expect(collect(f.storage, owner, begin, end)).toEqual(model.slice(begin, end).map((t, i) => [t, begin + i]));

          const sortedEnds = ends.map((e) => e % (model.length + 1)).sort((x, y) => x - y);
          if (sortedEnds.length > 0) {
            const ranges = f.storage.fingerprintRanges(owner, sortedEnds)!;
            expect(ranges.map((r) => ({ type: r.type, bound: bound(r), fingerprint: hex(r.fingerprint) }))).toEqual(
              sortedEnds.map((e, i) => ({
                type: RangeType.Fingerprint,
                bound: i === sortedEnds.length - 1 || e === model.length ? "infinite" : model[e],
                fingerprint: xorAll(model.slice(i === 0 ? 0 : sortedEnds[i - 1], e)),
              })),
            );
          }

          const boundT = hex(ts(Math.max(0, boundN)));
          const lower = model.findIndex((t) => t >= boundT);
          expect(f.storage.findLowerBound(owner, 0, model.length, ts(Math.max(0, boundN)))).toBe(
            model.length === 0 ? 0 : lower === -1 ? model.length : lower,
          );
        });
        // Every position once more at the end.
        model.forEach((t, i) => {
          expect(collect(f.storage, owner, i, i + 1)).toEqual([[t, i]]);
          expect(f.storage.findLowerBound(owner, 0, model.length, hexToBytes(t) as TimestampBytes)).toBe(i);
        });
        expect(f.errors).toEqual([]);
      }),
      { numRuns: 60 },
    );
    // The other owner was never touched.
    checkInvariants(nodesOf(f.sqlite, neighbour));
    expect(f.storage.getSize(neighbour)).toBe(7);
    // About 20,000 statements: a few seconds, more on a busy machine.
  }, 60_000);
});

// --- edge cases -------------------------------------------------------------

describe("a run of appends", () => {
  const appendLevelArb = fc.oneof(
    { arbitrary: fc.constant(1), weight: 6 },
    { arbitrary: fc.integer({ min: 2, max: 4 }), weight: 4 },
    { arbitrary: fc.integer({ min: 5, max: skiplistMaxLevel }), weight: 1 },
  );
  // The stored list: any order and levels, under 60; the run then appends from 60 up.
  const storedArb = fc.array(fc.record({ n: fc.integer({ min: 0, max: 59 }), level: appendLevelArb }), { maxLength: 40 });
  const runArb = fc.array(fc.record({ step: fc.integer({ min: 1, max: 4 }), level: appendLevelArb }), { minLength: 1, maxLength: 40 });

  test("stores the same nodes as appending one by one, whatever the stored list", async () => {
    const run = await storageFixture();
    const single = await storageFixture();
    let round = 0;
    fc.assert(
      fc.property(storedArb, runArb, (stored, appended) => {
        const owner = ownerBytes(++round);
        for (const f of [run, single]) for (const { n, level } of stored) f.insert(owner, ts(n), level);
        const append = run.storage.appendRun(owner);
        let n = 59;
        for (const { step, level } of appended) {
          n += step;
          run.scripted.nextLevel(level);
          getOrThrow(append(ts(n)));
          single.insert(owner, ts(n), level);
        }
        const nodes = nodesOf(run.sqlite, owner);
        expect(nodes).toEqual(nodesOf(single.sqlite, owner));
        checkInvariants(nodes);
      }),
      { numRuns: 60 },
    );
  });

  // The run cannot vouch for the tail here: each append is written as on its own.
  test.each([
    { rule: "a stored timestamp after the first of the run", stored: [[10, 2], [80, 3]], run: [[20, 2], [30, 1], [90, 3]] },
    { rule: "a timestamp already stored", stored: [[10, 2], [20, 3]], run: [[30, 2], [30, 4], [40, 2]] },
    { rule: "a timestamp not after the one before", stored: [[10, 3]], run: [[40, 2], [30, 3], [50, 2]] },
  ])("with $rule, the run writes what single appends write", async ({ stored, run }) => {
    const inRun = await storageFixture();
    const single = await storageFixture();
    const owner = ownerBytes(1);
    for (const f of [inRun, single]) for (const [n, level] of stored) f.insert(owner, ts(n!), level!);
    const append = inRun.storage.appendRun(owner);
    for (const [n, level] of run) {
      inRun.scripted.nextLevel(level!);
      getOrThrow(append(ts(n!)));
      single.scripted.nextLevel(level!);
      getOrThrow(single.storage.insertTimestamp(owner, ts(n!), "append"));
    }
    expect(nodesOf(inRun.sqlite, owner)).toEqual(nodesOf(single.sqlite, owner));
    expect(nodesOf(inRun.sqlite, owner)).toHaveLength(new Set([...stored, ...run].map(([n]) => n)).size);
  });
});

describe("timestamp index", () => {
  test("an owner without timestamps", async () => {
    const { storage } = await storageFixture();
    const owner = ownerBytes(1);
    expect(storage.getSize(owner)).toBe(0);
    expect(storage.fingerprint(owner, 0, 0)).toEqual(new Uint8Array(12));
    expect(storage.findLowerBound(owner, 0, 0, ts(5))).toBe(0);
    expect(storage.fingerprintRanges(owner, [0])).toEqual([
      { type: RangeType.Fingerprint, upperBound: InfiniteUpperBound, fingerprint: new Uint8Array(12) },
    ]);
    expect(storage.iterate(owner, 0, 0, () => expect.fail("called"))).toBe(true);
  });

  test("the first timestamp goes the insert path and its node is its own span", async () => {
    const f = await storageFixture();
    const owner = ownerBytes(1);
    expect(f.insert(owner, ts(9), 4)).toBe("insert");
    expect(nodesOf(f.sqlite, owner)).toEqual([{ t: hex(ts(9)), l: 4, c: 1, fingerprint: hex(timestampToFingerprint(ts(9))) }]);
  });

  test.each([
    { rule: "append at level 1", strategy: "append", n: 90, level: 1 },
    { rule: "append above every level", strategy: "append", n: 90, level: 10 },
    { rule: "prepend at level 1", strategy: "prepend", n: 1, level: 1 },
    { rule: "prepend at the top level", strategy: "prepend", n: 1, level: 10 },
    { rule: "insert at level 1", strategy: "insert", n: 41, level: 1 },
    { rule: "insert at level 3", strategy: "insert", n: 41, level: 3 },
  ] as const)("a timestamp already present changes nothing: $rule", async ({ strategy, n, level }) => {
    const f = await storageFixture();
    const owner = ownerBytes(1);
    [[10, 1], [41, 2], [1, 3], [60, 1], [90, 4], [70, 2]].forEach(([m, l]) => f.insert(owner, ts(m!), l!));
    const before = nodesOf(f.sqlite, owner);
    f.scripted.nextLevel(level);
    getOrThrow(f.storage.insertTimestamp(owner, ts(n), strategy));
    expect(nodesOf(f.sqlite, owner)).toEqual(before);
  });

  test("ranges with ends [2, 4] on five timestamps", async () => {
    const f = await storageFixture();
    const owner = ownerBytes(1);
    [5, 1, 9, 3, 7].forEach((n, i) => f.insert(owner, ts(n), (i % 3) + 1));
    const sorted = [1, 3, 5, 7, 9].map((n) => ts(n));
    expect(f.storage.fingerprintRanges(owner, [2, 4])).toEqual([
      { type: RangeType.Fingerprint, upperBound: sorted[2], fingerprint: hexToBytes(xorAll(sorted.slice(0, 2).map(hex))) },
      { type: RangeType.Fingerprint, upperBound: InfiniteUpperBound, fingerprint: hexToBytes(xorAll(sorted.slice(2, 4).map(hex))) },
    ]);
    // A given upper bound replaces only the last range's.
    expect(f.storage.fingerprintRanges(owner, [2, 4], sorted[4])!.map(bound)).toEqual([hex(sorted[2]!), hex(sorted[4]!)]);
  });

  test.each<{ rule: string; bound: RangeUpperBound; begin: number; end: number; expected: number }>([
    { rule: "a bound equal to a stored timestamp gives its position", bound: ts(5), begin: 0, end: 5, expected: 2 },
    { rule: "a bound between timestamps gives the next one's position", bound: ts(4), begin: 0, end: 5, expected: 2 },
    { rule: "a bound above all timestamps gives end", bound: ts(100), begin: 1, end: 4, expected: 4 },
    { rule: "the infinite bound gives end", bound: InfiniteUpperBound, begin: 0, end: 3, expected: 3 },
    { rule: "an empty span gives end", bound: ts(0), begin: 2, end: 2, expected: 2 },
    { rule: "the answer is absolute, not clamped to the span", bound: ts(0), begin: 2, end: 4, expected: 0 },
  ])("findLowerBound: $rule", async ({ bound: b, begin, end, expected }) => {
    const f = await storageFixture();
    const owner = ownerBytes(1);
    [1, 3, 5, 7, 9].forEach((n) => f.insert(owner, ts(n), 2));
    expect(f.storage.findLowerBound(owner, begin, end, b)).toBe(expected);
  });

  test("iterate stops at the first false", async () => {
    const f = await storageFixture();
    const owner = ownerBytes(1);
    [1, 3, 5, 7, 9].forEach((n) => f.insert(owner, ts(n), 1));
    const seen: number[] = [];
    expect(f.storage.iterate(owner, 1, 5, (_, position) => (seen.push(position), position < 3))).toBe(true);
    expect(seen).toEqual([1, 2, 3]);
  });

  test.each([
    { rule: "begin after end", call: (s: TimestampStorage, o: OwnerIdBytes) => s.fingerprint(o, 3, 2) },
    { rule: "a negative begin", call: (s: TimestampStorage, o: OwnerIdBytes) => s.findLowerBound(o, -1, 2, ts(1)) },
    { rule: "iterate with begin after end", call: (s: TimestampStorage, o: OwnerIdBytes) => s.iterate(o, 2, 1, () => true) },
  ])("$rule is a program fault", async ({ call }) => {
    const { storage } = await storageFixture();
    expect(() => call(storage, ownerBytes(1))).toThrow("invalid begin or end");
  });

  test("getExistingTimestamps answers the held ones in the given order", async () => {
    const f = await storageFixture();
    const owner = ownerBytes(1);
    [1, 3, 5].forEach((n) => f.insert(owner, ts(n), 1));
    f.insert(ownerBytes(2), ts(4), 1);
    expect(getOrThrow(f.storage.getExistingTimestamps(owner, [ts(5), ts(4), ts(1), ts(2)]))).toEqual([ts(5), ts(1)]);
    expect(getOrThrow(f.storage.getExistingTimestamps(owner, []))).toEqual([]);
  });

  test("deleteOwner removes only that owner's nodes", async () => {
    const f = await storageFixture();
    [1, 3, 5].forEach((n) => f.insert(ownerBytes(1), ts(n), 2));
    [2, 4].forEach((n) => f.insert(ownerBytes(2), ts(n), 2));
    expect(f.storage.deleteOwner(ownerBytes(1))).toBe(true);
    expect(f.storage.getSize(ownerBytes(1))).toBe(0);
    expect(f.storage.getSize(ownerBytes(2))).toBe(2);
  });

  test("a failed read is reported and answered with null or false, not with an empty answer", async () => {
    const f = await storageFixture();
    const owner = ownerBytes(1);
    [1, 3, 5].forEach((n) => f.insert(owner, ts(n), 1));
    getOrThrow(f.sqlite.exec(sql`drop table quenli_timestamp;`));
    expect(f.storage.getSize(owner)).toBeNull();
    expect(f.storage.fingerprint(owner, 0, 2)).toBeNull();
    expect(f.storage.fingerprintRanges(owner, [1])).toBeNull();
    expect(f.storage.findLowerBound(owner, 0, 3, ts(3))).toBeNull();
    expect(f.storage.iterate(owner, 0, 3, () => true)).toBe(false);
    expect(f.storage.deleteOwner(owner)).toBe(false);
    expect(f.errors.map((e) => e.type)).toEqual(Array(6).fill("SqliteError"));
    f.scripted.nextLevel(1);
    expect(f.storage.insertTimestamp(owner, ts(7), "append")).toMatchObject({ ok: false, error: { type: "SqliteError" } });
  });
});

describe("usage and insert paths", () => {
  test.each([
    { rule: "after the last appends", t: 9, expected: ["append", 3, 9] },
    { rule: "before the first prepends", t: 1, expected: ["prepend", 1, 7] },
    { rule: "between inserts", t: 5, expected: ["insert", 3, 7] },
    { rule: "equal to the first inserts", t: 3, expected: ["insert", 3, 7] },
    { rule: "equal to the last inserts", t: 7, expected: ["insert", 3, 7] },
  ])("getInsertStrategy: $rule", ({ t, expected: [strategy, first, last] }) => {
    expect(getInsertStrategy(ts(t), ts(3), ts(7))).toEqual([strategy, ts(first as number), ts(last as number)]);
  });

  test("the usage row defaults, is written, and is overwritten on conflict", async () => {
    const { sqlite } = await storageFixture();
    const owner = ownerBytes(1);
    expect(getOrThrow(getUsage({ sqlite })(owner, ts(4)))).toEqual({ storedBytes: null, firstTimestamp: ts(4), lastTimestamp: ts(4) });
    getOrThrow(updateUsage({ sqlite })(owner, 1, ts(2), ts(6)));
    getOrThrow(updateUsage({ sqlite })(owner, 1, ts(1), ts(8)));
    expect(getOrThrow(getUsage({ sqlite })(owner, ts(4)))).toEqual({ storedBytes: 1, firstTimestamp: ts(1), lastTimestamp: ts(8) });
  });

  test("a usage row without its first timestamp fails the assertion", async () => {
    const { sqlite } = await storageFixture();
    getOrThrow(sqlite.exec(sql`insert into quenli_usage values (${ownerBytes(1)}, 1, null, ${ts(3)});`));
    expect(() => getUsage({ sqlite })(ownerBytes(1), ts(4))).toThrow("not null");
  });
});

describe("levels and fingerprints", () => {
  test.each(syncVectors.fingerprint)("shared vector: $name", async ({ input, expected }) => {
    const timestamps = input.timestamps.map((t) => hexToBytes(t) as TimestampBytes);
    expect(xorAll(input.timestamps)).toBe(expected);
    // The index holds a set, so only distinct timestamps go in.
    if (new Set(input.timestamps).size === timestamps.length) {
      const f = await storageFixture();
      timestamps.forEach((t, i) => f.insert(ownerBytes(1), t, i + 1));
      expect(hex(f.storage.fingerprint(ownerBytes(1), 0, timestamps.length)!)).toBe(expected);
    }
  });

  test.each([
    { rule: "a draw above 0.25 stops at level 1", draws: [0.26], level: 1 },
    { rule: "a draw of exactly 0.25 raises the level", draws: [0.25, 0.9], level: 2 },
    { rule: "three low draws give level 4", draws: [0.1, 0, 0.2, 0.5], level: 4 },
    { rule: "the level never exceeds 10", draws: Array(20).fill(0), level: 10 },
  ])("$rule", ({ draws, level }) => {
    const queue = [...draws];
    expect(randomSkiplistLevel({ random: { next: () => queue.shift()! } })).toBe(level);
  });

  test("a fingerprint is the first 12 bytes of the SHA-256 of the 16 bytes, kept as two 48-bit halves", () => {
    const t = ts(3);
    const digest = createHash("sha256").update(t).digest().subarray(0, 12);
    expect(hex(timestampToFingerprint(t))).toBe(digest.toString("hex"));
    const [h1, h2] = fingerprintToNumbers(Uint8Array.from(digest) as Fingerprint);
    expect(h1).toBe(digest.readUIntBE(0, 6));
    expect(h2).toBe(digest.readUIntBE(6, 6));
    expect(numbersToFingerprint(h1, h2)).toEqual(Uint8Array.from(digest));
  });
});

// --- rows as the earlier statements wrote them -------------------------------

describe("the rows after a fixed run of inserts", () => {
  // Peers and older builds read these rows; the digest was taken from the
  // statements that walked the levels one recursion step at a time.
  test("every node's level, count and fingerprint stay as before", async () => {
    const f = await storageFixture();
    let seed = 0x9e3779b9;
    const next = () => {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      return seed / 2 ** 32;
    };
    const level = () => {
      let l = 1;
      while (l < skiplistMaxLevel && next() < 0.25) l++;
      return l;
    };
    const owners = [ownerBytes(1), ownerBytes(2)];
    // Ascending runs, descending runs and random picks, with repeats.
    const picks: number[] = [];
    for (let i = 0; i < 300; i++) picks.push(1000 + i * 3);
    for (let i = 300; i > 0; i--) picks.push(i * 3);
    for (let i = 0; i < 1400; i++) picks.push(Math.floor(next() * 2000));
    picks.forEach((n, i) => f.insert(owners[i % 3 === 0 ? 1 : 0]!, ts(n), level()));
    const rows = getOrThrow(
      f.sqlite.exec(sql`select "ownerId", t, l, c, h1, h2 from quenli_timestamp order by "ownerId", t;`),
    ).rows.map((row) => [hex(row.ownerId as Uint8Array), hex(row.t as Uint8Array), row.l, row.c, row.h1, row.h2].join(" "));
    expect(rows.length).toBe(new Set(picks.map((n, i) => `${i % 3 === 0} ${n}`)).size);
    checkInvariants(nodesOf(f.sqlite, owners[0]!));
    checkInvariants(nodesOf(f.sqlite, owners[1]!));
    expect(createHash("sha256").update(rows.join("\n")).digest("hex")).toBe("7449cd43378ec10dbc5a1c2812370891068f036d51ff9112484d1272bc545ab9");
  });
});
