// One transaction of `rows` inserts into an application-shaped table of eight
// columns through a kept statement, `runs` times after one warm-up; answers the
// median rows/s.
import { createConsole } from "../store/core/console.ts";
import { getOrThrow, ok } from "../store/core/result.ts";
import { createTableSql } from "../store/core/schema.ts";
import { sql } from "../store/core/sql.ts";
import { createSqliteDriver } from "../store/core/sqlite-driver.ts";
import { createSqlite } from "../store/core/sqlite.ts";
import { answerRequests } from "./worker-call.ts";

const benchTableSql = createTableSql("bench", ["title", "servings", "image"]);

answerRequests(async (request) => {
  const rows = Number(request.rows);
  const runs = Number(request.runs);
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver, console: createConsole() })("Bench", { memory: request.memory === true }));
  const image = Uint8Array.from({ length: 64 }, (_, i) => (i * 7) & 0xff);
  const rates: number[] = [];
  // The first run only warms up the compiled code.
  for (let run = -1; run < runs; run++) {
    getOrThrow(sqlite.exec(sql`drop table if exists bench;`));
    getOrThrow(sqlite.exec({ sql: benchTableSql, parameters: [] }));
    const start = performance.now();
    getOrThrow(
      sqlite.transaction(() => {
        for (let i = 0; i < rows; i++) {
          const id = `r${String(i).padStart(20, "0")}A`;
          const date = "2026-01-01T00:00:00.000Z";
          const inserted = sqlite.exec(
            sql.prepared`insert into bench ("id", "createdAt", "updatedAt", "isDeleted", "ownerId", "title", "servings", "image") values (${id}, ${date}, ${date}, ${0}, ${"ownerownerownerownerQA"}, ${`Recipe number ${i}`}, ${i % 12}, ${image});`,
          );
          if (!inserted.ok) return inserted;
        }
        return ok();
      }),
    );
    if (run >= 0) rates.push(rows / ((performance.now() - start) / 1000));
  }
  const count = getOrThrow(sqlite.exec(sql`select count(*) as n from bench`)).rows[0]?.n;
  if (count !== rows) throw new Error(`expected ${rows} rows, found ${String(count)}`);
  sqlite.dispose();
  rates.sort((a, b) => a - b);
  return { rowsPerSecond: rates[Math.floor(runs / 2)] };
});
