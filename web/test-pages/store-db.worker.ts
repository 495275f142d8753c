// The store's opening steps on the real driver, with a one-table schema.
import { getOrThrow, ok } from "../store/engine/result.ts";
import { sql } from "../store/engine/sql.ts";
import { createSqliteDriver } from "../store/engine/sqlite-driver.ts";
import type { Sqlite } from "../store/engine/sqlite.ts";
import { openDatabase, type AppOwner } from "../store/engine/store-tables.ts";
import { answerRequests } from "./worker-call.ts";

const randomBytes = (n: number) => crypto.getRandomValues(new Uint8Array(n));
const base64url = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes)).replaceAll("+", "-").replaceAll("/", "_").replace(/=+$/, "");

const testOwner = (): AppOwner => ({ type: "AppOwner", id: base64url(randomBytes(16)), encryptionKey: randomBytes(32), writeKey: randomBytes(16), mnemonic: null });

let sqlite: Sqlite | undefined;
const db = (): Sqlite => {
  if (sqlite === undefined) throw new Error("open the database first");
  return sqlite;
};
const storeConsole = { enabled: false, log: console.log, warn: console.warn, error: console.error };

answerRequests(async (request) => {
  switch (request.type) {
    case "open": {
      const opened = getOrThrow(
        await openDatabase({
          console: storeConsole,
          createSqliteDriver,
          createAppOwner: testOwner,
          createClockBytes: () => new Uint8Array(16),
          createTimestampStorageTables: () => ok(),
        })({ name: String(request.name) }, { tables: { notes: new Set(["body"]) }, indexes: [] }, () => ok()),
      ).opened;
      sqlite = opened.sqlite;
      return { isNew: opened.isNew, ownerId: opened.appOwner.id };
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
