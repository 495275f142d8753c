// One transaction of `rows` inserts into an application-shaped table of eight
// columns, `runs` times after one warm-up, answering the median rows/s. With
// `layers`, the same inserts go through each layer of the path in turn, in the
// same page: the WebAssembly build's exported functions (the floor), its
// wrapped prepared-statement calls, its
// statement objects, our driver, `exec` with a ready query, and `exec` with
// the `sql` tag as the store's code writes it.
import { createConsole } from "../store/core/console.ts";
import { getOrThrow, ok } from "../store/core/result.ts";
import { createTableSql } from "../store/core/schema.ts";
import { sql } from "../store/core/sql.ts";
import { createSqliteDriver, installPool, loadSqlite } from "../store/core/sqlite-driver.ts";
import { createSqlite, type SqliteDriver, type SqliteQuery } from "../store/core/sqlite.ts";
import { answerRequests } from "./worker-call.ts";

const benchTableSql = createTableSql("bench", ["title", "servings", "image"]);
const insertSql = `insert into bench ("id", "createdAt", "updatedAt", "isDeleted", "ownerId", "title", "servings", "image") values (?, ?, ?, ?, ?, ?, ?, ?);`;
const image = Uint8Array.from({ length: 64 }, (_, i) => (i * 7) & 0xff);
const date = "2026-01-01T00:00:00.000Z";
const owner = "ownerownerownerownerQA";
const rowId = (i: number) => `r${String(i).padStart(20, "0")}A`;

type Layer = "exports" | "raw" | "statement" | "driver" | "execQuery" | "execTag";
const layers: readonly Layer[] = ["exports", "raw", "statement", "driver", "execQuery", "execTag"];

answerRequests(async (request) => {
  const rows = Number(request.rows);
  const runs = Number(request.runs);
  let driver: SqliteDriver | undefined;
  const sqlite = getOrThrow(
    await createSqlite({
      createSqliteDriver: async (name, options) => (driver = await createSqliteDriver(name, options)),
      console: createConsole(),
    })("Bench", { memory: request.memory === true }),
  );
  // The build's own objects over the same database file, for the lower layers.
  const sqlite3 = await loadSqlite();
  const { capi, wasm } = sqlite3;
  type Call = (...args: number[]) => number;
  const x = wasm.exports as unknown as Record<"sqlite3_bind_text" | "sqlite3_bind_int" | "sqlite3_bind_blob" | "sqlite3_step" | "sqlite3_reset", Call>;
  const pool = request.memory === true ? undefined : await installPool(sqlite3, "Bench");

  const timed = (body: () => void): number[] => {
    const perRow: number[] = [];
    // The first run only warms up the compiled code.
    for (let run = -1; run < runs; run++) {
      getOrThrow(sqlite.exec(sql`drop table if exists bench;`));
      getOrThrow(sqlite.exec({ sql: benchTableSql, parameters: [] }));
      const start = performance.now();
      body();
      if (run >= 0) perRow.push(((performance.now() - start) * 1000) / rows);
      const count = getOrThrow(sqlite.exec(sql`select count(*) as n from bench`)).rows[0]?.n;
      if (count !== rows) throw new Error(`expected ${rows} rows, found ${String(count)}`);
    }
    return perRow.sort((a, b) => a - b);
  };
  const inTransaction = (insert: (i: number) => void) => () =>
    getOrThrow(
      sqlite.transaction(() => {
        for (let i = 0; i < rows; i++) insert(i);
        return ok();
      }),
    );

  const run = (layer: Layer): number[] => {
    switch (layer) {
      case "exports":
      case "raw":
      case "statement": {
        // A second connection cannot write while ours holds the file, so the
        // build's calls run on a connection of their own to a copy in memory
        // (or, on the file system, to a second file of the same pool).
        const db = pool === undefined ? new sqlite3.oo1.DB(":memory:", "c") : new pool.OpfsSAHPoolDb("file:layers.db");
        try {
          return timedOn(db, layer);
        } finally {
          db.close();
        }
      }
      case "driver": {
        const query: SqliteQuery = { sql: insertSql, parameters: [], options: { prepare: true } };
        return timed(inTransaction((i) => driver!.exec({ ...query, parameters: [rowId(i), date, date, 0, owner, `Recipe number ${i}`, i % 12, image] }, true)));
      }
      case "execQuery":
        return timed(
          inTransaction((i) =>
            getOrThrow(sqlite.exec({ sql: insertSql, parameters: [rowId(i), date, date, 0, owner, `Recipe number ${i}`, i % 12, image], options: { prepare: true } })),
          ),
        );
      case "execTag":
        return timed(
          inTransaction((i) =>
            getOrThrow(
              sqlite.exec(
                sql.prepared`insert into bench ("id", "createdAt", "updatedAt", "isDeleted", "ownerId", "title", "servings", "image") values (${rowId(i)}, ${date}, ${date}, ${0}, ${owner}, ${`Recipe number ${i}`}, ${i % 12}, ${image});`,
              ),
            ),
          ),
        );
    }
  };

  type Db = InstanceType<typeof sqlite3.oo1.DB>;
  const timedOn = (db: Db, layer: "exports" | "raw" | "statement"): number[] => {
    const perRow: number[] = [];
    for (let round = -1; round < runs; round++) {
      db.exec("drop table if exists bench;");
      db.exec(benchTableSql);
      const statement = db.prepare(insertSql);
      const p = statement.pointer!;
      const start = performance.now();
      db.exec("begin;");
      for (let i = 0; i < rows; i++) {
        if (layer === "exports") {
          // The floor: the build's exported functions, with texts and blobs put in by its helpers.
          const text = (index: number, value: string) => {
            const [pointer, length] = wasm.allocCString(value, true);
            x.sqlite3_bind_text(p, index, pointer, length, capi.SQLITE_WASM_DEALLOC);
          };
          text(1, rowId(i));
          text(2, date);
          text(3, date);
          x.sqlite3_bind_int(p, 4, 0);
          text(5, owner);
          text(6, `Recipe number ${i}`);
          x.sqlite3_bind_int(p, 7, i % 12);
          const blob = wasm.alloc(image.byteLength);
          wasm.heap8u().set(image, blob);
          x.sqlite3_bind_blob(p, 8, blob, image.byteLength, capi.SQLITE_WASM_DEALLOC);
          if (x.sqlite3_step(p) !== capi.SQLITE_DONE) throw new Error(capi.sqlite3_errmsg(db.pointer!));
          x.sqlite3_reset(p);
          continue;
        }
        if (layer === "statement") {
          statement.bind([rowId(i), date, date, 0, owner, `Recipe number ${i}`, i % 12, image]).stepReset();
          continue;
        }
        // Texts go in as the build's own statement objects put them: copied once, freed by SQLite.
        const text = (index: number, value: string) => {
          const [pointer, length] = wasm.allocCString(value, true);
          capi.sqlite3_bind_text(p, index, pointer, length, capi.SQLITE_WASM_DEALLOC);
        };
        text(1, rowId(i));
        text(2, date);
        text(3, date);
        capi.sqlite3_bind_int(p, 4, 0);
        text(5, owner);
        text(6, `Recipe number ${i}`);
        capi.sqlite3_bind_int(p, 7, i % 12);
        const blob = wasm.alloc(image.byteLength);
        wasm.heap8u().set(image, blob);
        capi.sqlite3_bind_blob(p, 8, blob, image.byteLength, capi.SQLITE_WASM_DEALLOC);
        if (capi.sqlite3_step(p) !== capi.SQLITE_DONE) throw new Error(capi.sqlite3_errmsg(db.pointer!));
        capi.sqlite3_reset(p);
      }
      db.exec("commit;");
      if (round >= 0) perRow.push(((performance.now() - start) * 1000) / rows);
      statement.finalize();
      const count = db.selectValue("select count(*) from bench");
      if (count !== rows) throw new Error(`expected ${rows} rows, found ${String(count)}`);
    }
    return perRow.sort((a, b) => a - b);
  };

  try {
    if (request.layers !== true) {
      const perRow = run("execTag");
      return { rowsPerSecond: 1e6 / perRow[Math.floor(runs / 2)]! };
    }
    const micros: Record<string, number> = {};
    for (const layer of layers) micros[layer] = run(layer)[Math.floor(runs / 2)]!;
    return { microsPerRow: micros };
  } finally {
    sqlite.dispose();
  }
});
