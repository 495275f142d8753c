// The store's opening steps on the real driver, with a one-table schema.
import { createConsole } from "../store/core/console.ts";
import { getOrThrow, ok } from "../store/core/result.ts";
import { sql } from "../store/core/sql.ts";
import { createSqliteDriver, databaseFileName, installPool, loadSqlite } from "../store/core/sqlite-driver.ts";
import type { Sqlite } from "../store/core/sqlite.ts";
import { openDatabase } from "../store/worker/store-tables.ts";
import { createRandomBytes } from "../store/core/random.ts";
import { createAppOwner, createOwnerSecret } from "../store/sync/owner.ts";
import { createInitialTimestamp, timestampToBytes } from "../store/sync/timestamp.ts";
import { answerRequests } from "./worker-call.ts";

const deps = { randomBytes: createRandomBytes() };

let sqlite: Sqlite | undefined;
const db = (): Sqlite => {
  if (sqlite === undefined) throw new Error("open the database first");
  return sqlite;
};

answerRequests(async (request) => {
  switch (request.type) {
    case "open": {
      const opened = getOrThrow(
        await openDatabase({
          console: createConsole(),
          createSqliteDriver,
          createAppOwner: () => createAppOwner(createOwnerSecret(deps)),
          createClockBytes: () => timestampToBytes(createInitialTimestamp(deps)),
          createTimestampStorageTables: () => ok(),
        })({ name: String(request.name) }, { tables: { notes: new Set(["body"]) }, indexes: [] }, () => ok()),
      ).opened;
      sqlite = opened.sqlite;
      const file = getOrThrow(sqlite.exec(sql`select file from pragma_database_list where name = 'main'`)).rows[0]?.file;
      return { isNew: opened.isNew, ownerId: opened.appOwner.id, file };
    }
    case "write":
      getOrThrow(db().exec(sql`insert into notes (id, ownerId, body) values (${String(request.noteId)}, 'owner', ${String(request.body)});`));
      return null;
    case "journalMode":
      return getOrThrow(db().exec(sql`pragma journal_mode;`)).rows[0]?.journal_mode;
    case "exportHeader": {
      const image = getOrThrow(db().export());
      const formats = [image[18], image[19]];
      // The image on its own, as a copy in the pool.
      const pool = await installPool(await loadSqlite(), String(request.name));
      pool.importDb("/exported.db", image);
      const copy = new pool.OpfsSAHPoolDb("/exported.db");
      try {
        return { magic: new TextDecoder().decode(image.subarray(0, 15)), formats, rows: copy.selectValue("select count(*) from notes;") };
      } finally {
        copy.close();
        pool.unlink("/exported.db");
      }
    }
    case "close":
      db().dispose();
      sqlite = undefined;
      return null;
    case "rollbackJournalWrite": {
      // The file as the store wrote it with the rollback journal: the form put
      // back, and one more row written in it, outside the store's driver.
      const sqlite3 = await loadSqlite();
      const pool = await installPool(sqlite3, String(request.name));
      const raw = new pool.OpfsSAHPoolDb(`file:${databaseFileName}`);
      try {
        // A file in the log's form opens only with exclusive locking: the pool has no shared memory.
        raw.exec("pragma locking_mode = exclusive;");
        const mode = raw.selectValue("pragma journal_mode = delete;");
        raw.exec({ sql: "insert into notes (id, ownerId, body) values (?, 'owner', ?);", bind: [String(request.noteId), String(request.body)] });
        return { mode, files: pool.getFileNames() };
      } finally {
        raw.close();
      }
    }
    case "fileHolds": {
      // The database file's own bytes, without the log beside it.
      const pool = await installPool(await loadSqlite(), String(request.name));
      const file = await pool.exportFile(`/${databaseFileName}`);
      const text = new TextEncoder().encode(String(request.text));
      return file.some((_, i) => text.every((byte, k) => file[i + k] === byte));
    }
    case "read":
      return getOrThrow(db().execReadOnly(sql`select id, body from notes order by id`)).rows;
    default:
      throw new Error(`unknown request ${String(request.type)}`);
  }
});
