import { beforeAll, describe, expect, test } from "vitest";
import type { OwnerId } from "../core/id.ts";
import { err, getOrThrow, ok, type Result } from "../core/result.ts";
import { sql } from "../core/sql.ts";
import type { Sqlite } from "../core/sqlite.ts";
import { change, faultySqlite, ids, loadSqlite, ts } from "./apply-fixture.ts";
import { transactionWithOutbox, type Outbox, type OutgoingGroup } from "./outbox.ts";

beforeAll(loadSqlite, 60_000);

const group = (n: number): OutgoingGroup => ({
  ownerId: `owner${n}`.padEnd(21, "x").concat("A") as OwnerId,
  messages: [{ timestamp: ts(n), change: change("recipes", ids[0]!, { title: `t${n}` }) }],
});

/** A database whose commit can be made to fail. */
async function database(failCommit: boolean): Promise<Sqlite> {
  const sqlite = await faultySqlite((text) => failCommit && text === "commit;");
  getOrThrow(sqlite.exec(sql`create table t (x any) strict;`));
  return sqlite;
}

describe("transactionWithOutbox", () => {
  // Queues two groups around a write, with an undo for each, then ends as `outcome` says.
  const writer =
    (sqlite: Sqlite, outcome: Result<string, string>, undone: number[] = []) =>
    (outbox: Outbox): Result<string, string> => {
      outbox.add(group(1));
      outbox.onRollback(() => undone.push(1));
      getOrThrow(sqlite.exec(sql`insert into t values (1);`));
      outbox.add(group(2));
      outbox.onRollback(() => undone.push(2));
      return outcome;
    };

  test.each([
    ["a commit sends every group, in order, after the data is stored, and undoes nothing", false, ok("done"), [group(1), group(2)], 1, []],
    ["an error from the writer rolls back, sends nothing and undoes last first", false, err("invalid"), [], 0, [2, 1]],
    ["a failed commit rolls back, sends nothing and undoes last first", true, ok("done"), [], 0, [2, 1]],
  ])("%s", async (_rule, failCommit, outcome, expectedSent, expectedRows, expectedUndone) => {
    const sqlite = await database(failCommit);
    const sent: { group: OutgoingGroup; rowsWhenSent: number }[] = [];
    const undone: number[] = [];
    const count = () => Number(getOrThrow(sqlite.exec(sql`select count(*) as n from t;`)).rows[0]?.n);
    const result = transactionWithOutbox({ sqlite, send: (g) => sent.push({ group: g, rowsWhenSent: count() }) })(writer(sqlite, outcome, undone));
    expect(undone).toEqual(expectedUndone);
    expect(result.ok).toBe(outcome.ok && !failCommit);
    expect(sent.map((s) => s.group)).toEqual(expectedSent);
    // Sending sees the committed data: nothing goes out ahead of it.
    for (const s of sent) expect(s.rowsWhenSent).toBe(1);
    expect(count()).toBe(expectedRows);
  });

  test("each transaction has its own outbox: a rolled-back one leaves nothing for the next", async () => {
    const sqlite = await database(false);
    const sent: OutgoingGroup[] = [];
    const run = transactionWithOutbox({ sqlite, send: (g) => sent.push(g) });
    run(writer(sqlite, err("invalid")));
    run((outbox) => {
      outbox.add(group(3));
      return ok();
    });
    expect(sent).toEqual([group(3)]);
  });
});
