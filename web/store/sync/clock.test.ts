import { describe, expect, test } from "vitest";
import { createRandomBytes } from "../core/random.ts";
import { getOrThrow } from "../core/result.ts";
import { sql } from "../core/sql.ts";
import { memorySqlite } from "../core/sqlite-fixture.ts";
import type { Sqlite } from "../core/sqlite.ts";
import { createClock } from "./clock.ts";
import { bytesToTimestamp, createTimestamp, type Counter, type Millis, type NodeId } from "./timestamp.ts";

const randomBytes = createRandomBytes();
const later = createTimestamp({ millis: 1_700_000_000_123 as Millis, counter: 4 as Counter, nodeId: "0123456789abcdef" as NodeId });

async function configTable(rows: number): Promise<Sqlite> {
  const sqlite = await memorySqlite();
  getOrThrow(sqlite.exec(sql`create table quenli_config ("clock" blob not null, "appOwnerId" text not null) strict;`));
  for (let i = 0; i < rows; i++)
    getOrThrow(sqlite.exec(sql`insert into quenli_config values (${new Uint8Array(16)}, ${`owner${i}`});`));
  return sqlite;
}

const storedClocks = (sqlite: Sqlite) =>
  getOrThrow(sqlite.exec(sql`select clock from quenli_config;`)).rows.map((row) => bytesToTimestamp(row.clock as Uint8Array));

describe("createClock", () => {
  test("a new clock starts at millis 0 with a random node id", async () => {
    const sqlite = await configTable(1);
    const a = createClock({ sqlite, randomBytes })().get();
    const b = createClock({ sqlite, randomBytes })().get();
    expect(a).toMatchObject({ millis: 0, counter: 0 });
    expect(a.nodeId).toMatch(/^[a-f0-9]{16}$/);
    expect(a.nodeId).not.toBe(b.nodeId);
  });

  test("save makes the timestamp current and writes its bytes into the config row", async () => {
    const sqlite = await configTable(1);
    const clock = createClock({ sqlite, randomBytes })(createTimestamp());
    expect(clock.save(later)).toEqual({ ok: true, value: undefined });
    expect(clock.get()).toEqual(later);
    expect(storedClocks(sqlite)).toEqual([later]);
    // What was saved is what the next start reads back.
    expect(createClock({ sqlite, randomBytes })(storedClocks(sqlite)[0]).get()).toEqual(later);
  });

  test("save updates every row of the config table", async () => {
    const sqlite = await configTable(2);
    getOrThrow(createClock({ sqlite, randomBytes })().save(later));
    expect(storedClocks(sqlite)).toEqual([later, later]);
  });

  test("a failed write is returned and leaves the clock as it was", async () => {
    const sqlite = await memorySqlite();
    const initial = createTimestamp({ nodeId: "00000000000000aa" as NodeId });
    const clock = createClock({ sqlite, randomBytes })(initial);
    const saved = clock.save(later);
    expect(saved.ok).toBe(false);
    if (!saved.ok) expect(saved.error.type).toBe("SqliteError");
    expect(clock.get()).toEqual(initial);
  });

  test("a save rolled back with its batch leaves the stored clock as it was", async () => {
    const sqlite = await configTable(1);
    const clock = createClock({ sqlite, randomBytes })(createTimestamp());
    const batch = sqlite.transaction(() => {
      getOrThrow(clock.save(later));
      return { ok: false, error: { type: "BatchFailed" } } as const;
    });
    expect(batch.ok).toBe(false);
    expect(storedClocks(sqlite)).toEqual([createTimestamp()]);
  });
});
