// The store's opening steps on the real driver, with a one-table schema.
import { createConsole } from "../store/core/console.ts";
import { getOrThrow, ok } from "../store/core/result.ts";
import { sql } from "../store/core/sql.ts";
import { createSqliteDriver } from "../store/core/sqlite-driver.ts";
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
    case "read":
      return getOrThrow(db().execReadOnly(sql`select id, body from notes order by id`)).rows;
    default:
      throw new Error(`unknown request ${String(request.type)}`);
  }
});
