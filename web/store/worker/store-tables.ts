// The store's own tables and the opening of the database: the owner and the
// clock are read back, or created with the tables on first use, and the
// application tables are brought up to the schema, all in one transaction.
import { err, ok, type Result } from "../core/result.ts";
import { ownerIdBytesToOwnerId, type AppOwner, type OwnerEncryptionKey, type OwnerIdBytes, type OwnerWriteKey } from "../sync/owner.ts";
import type { CreateTimestampStorageTables } from "../sync/port.ts";
import type { OwnerId } from "../core/id.ts";
import type { Mnemonic } from "../core/refinements.ts";
import { createdTimestampColumn, type DbSchema } from "../core/changes.ts";
import { idBytesToId, type IdBytes } from "../core/id.ts";
import type { SqliteValue } from "../core/columns.ts";
import type { SqliteError } from "../core/errors.ts";
import { ensureDbSchema, execAll, getDbSchema, type SqliteDep } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import { createSqlite, type Sqlite, type SqliteDeps } from "../core/sqlite.ts";

export const protocolVersion = 1;


export type StoreTablesDeps = SqliteDep & { readonly createTimestampStorageTables: CreateTimestampStorageTables };

/** Creates and fills the store's own tables of a new database; `clock` is the clock's timestamp as bytes. */
export const createStoreTables =
  (deps: StoreTablesDeps) =>
  (owner: AppOwner, clock: Uint8Array): Result<void, SqliteError> => {
    const created = execAll(deps.sqlite, [
      sql`create table quenli_version ("protocolVersion" integer not null) strict;`,
      sql`insert into quenli_version ("protocolVersion") values (${protocolVersion});`,
      sql`create table quenli_config ("clock" blob not null, "appOwnerId" text not null, "appOwnerEncryptionKey" blob not null, "appOwnerWriteKey" blob not null, "appOwnerMnemonic" text) strict;`,
      sql`insert into quenli_config ("clock", "appOwnerId", "appOwnerEncryptionKey", "appOwnerWriteKey", "appOwnerMnemonic") values (${clock}, ${owner.id}, ${owner.encryptionKey}, ${owner.writeKey}, ${owner.mnemonic});`,
      sql`create table quenli_history ("ownerId" blob not null, "table" text not null, "id" blob not null, "column" text not null, "timestamp" blob not null, "value" any) strict;`,
      sql`create index quenli_history_ownerId_timestamp on quenli_history ("ownerId", "timestamp");`,
      sql`create unique index quenli_history_ownerId_table_id_column_timestampDesc on quenli_history ("ownerId", "table", "id", "column", "timestamp" desc);`,
    ]);
    if (!created.ok) return created;
    return deps.createTimestampStorageTables(deps);
  };

/** Received values whose table or column the schema does not know yet wait here. */
export const createQuarantineTable = (deps: SqliteDep): Result<void, SqliteError> =>
  execAll(deps.sqlite, [
    sql`create table if not exists quenli_message_quarantine ("ownerId" blob not null, "timestamp" blob not null, "table" text not null, "id" blob not null, "column" text not null, "value" any, primary key ("ownerId", "timestamp", "table", "id", "column")) strict;`,
  ]);

export type StoredConfig = { readonly appOwner: AppOwner; readonly clock: Uint8Array };

function bytes(value: SqliteValue | undefined, column: string): Uint8Array {
  if (value instanceof Uint8Array) return value;
  throw new Error(`quenli_config.${column} is not a blob`);
}

function text(value: SqliteValue | undefined, column: string): string {
  if (typeof value === "string") return value;
  throw new Error(`quenli_config.${column} is not a text`);
}

/** The owner and clock of a set-up database; an empty config table is a fault and throws. */
export const readStoredConfig = (deps: SqliteDep): Result<StoredConfig, SqliteError> => {
  const read = deps.sqlite.exec(sql`select clock, appOwnerId, appOwnerEncryptionKey, appOwnerWriteKey, appOwnerMnemonic from quenli_config limit 1;`);
  if (!read.ok) return read;
  const row = read.value.rows[0];
  if (row === undefined) throw new Error("Expected a non-empty readonly array.");
  const mnemonic = row.appOwnerMnemonic ?? null;
  return ok({
    clock: bytes(row.clock, "clock"),
    appOwner: {
      type: "AppOwner",
      id: text(row.appOwnerId, "appOwnerId") as OwnerId,
      encryptionKey: bytes(row.appOwnerEncryptionKey, "appOwnerEncryptionKey") as OwnerEncryptionKey,
      writeKey: bytes(row.appOwnerWriteKey, "appOwnerWriteKey") as OwnerWriteKey,
      mnemonic: mnemonic === null ? null : (text(mnemonic, "appOwnerMnemonic") as Mnemonic),
    },
  });
};

/** The application tables that exist but do not keep the inserting timestamp yet. */
export const tablesWithoutCreatedTimestamp = (wanted: DbSchema, current: DbSchema): string[] =>
  Object.keys(wanted.tables).filter((table) => {
    const existing = current.tables[table];
    return existing !== undefined && !existing.has(createdTimestampColumn);
  });

/**
 * Gives rows written before the store kept the inserting timestamp the one the
 * history holds for their `createdAt`: the newest, since that is the one whose
 * date the column shows. Ids are bytes in the history and text in the tables.
 */
export const fillCreatedTimestamps =
  (deps: SqliteDep) =>
  (tables: readonly string[]): Result<void, SqliteError> => {
    if (tables.length === 0) return ok();
    const wanted = new Set(tables);
    const read = deps.sqlite.exec(
      sql`select "table", "ownerId", "id", hex(max("timestamp")) as "stamp" from quenli_history where "column" = 'createdAt' group by "ownerId", "table", "id";`,
    );
    if (!read.ok) return read;
    for (const row of read.value.rows) {
      const table = row.table as string;
      if (!wanted.has(table)) continue;
      const ownerId = ownerIdBytesToOwnerId(row.ownerId as OwnerIdBytes);
      const id = idBytesToId(row.id as IdBytes);
      const written = deps.sqlite.exec(
        sql.prepared`update ${sql.identifier(table)} set ${sql.identifier(createdTimestampColumn)} = ${row.stamp as string} where "ownerId" = ${ownerId} and "id" = ${id};`,
      );
      if (!written.ok) return written;
    }
    return ok();
  };

// A database this store last brought up to a schema keeps that schema's mark in
// its header (user_version): the schema hashed with the schema cookie, which
// SQLite bumps on every change of schema, whoever makes it. A start that finds
// its own schema's mark has nothing to add and skips reading the schema back.
const schemaText = (schema: DbSchema): string =>
  JSON.stringify([Object.entries(schema.tables).map(([table, columns]) => [table, [...columns]]), schema.indexes.map((index) => [index.name, index.sql])]);

/** FNV-1a over the cookie and the schema, as the signed 32-bit integer the header holds; never 0, a new file's. */
export function schemaMark(schema: DbSchema, schemaCookie: number): number {
  const text = `${schemaCookie}:${schemaText(schema)}`;
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash | 0 || 1;
}

type SchemaHeader = { readonly mark: number; readonly cookie: number };

const readSchemaHeader = (deps: SqliteDep): Result<SchemaHeader, SqliteError> => {
  const mark = deps.sqlite.exec(sql`pragma user_version;`);
  if (!mark.ok) return mark;
  const cookie = deps.sqlite.exec(sql`pragma schema_version;`);
  if (!cookie.ok) return cookie;
  return ok({ mark: Number(mark.value.rows[0]?.user_version), cookie: Number(cookie.value.rows[0]?.schema_version) });
};

const writeSchemaMark = (deps: SqliteDep, schema: DbSchema): Result<void, SqliteError> => {
  const header = readSchemaHeader(deps);
  if (!header.ok) return header;
  // An integer made here: a pragma takes no bound parameters.
  const written = deps.sqlite.exec(sql`pragma user_version = ${sql.raw(String(schemaMark(schema, header.value.cookie)))};`);
  return written.ok ? ok() : written;
};

export type OpenDatabaseConfig = {
  readonly name: string;
  readonly enableLogging?: boolean;
  readonly inMemory?: boolean;
  readonly encryptionKey?: Uint8Array;
  /** The owner of a new database; an existing database keeps its own. */
  readonly externalAppOwner?: AppOwner;
};

export type OpenDatabaseDeps = SqliteDeps & {
  /** A new owner from a new secret. */
  readonly createAppOwner: () => AppOwner;
  /** A new clock's timestamp as bytes. */
  readonly createClockBytes: () => Uint8Array;
  readonly createTimestampStorageTables: CreateTimestampStorageTables;
};

export type OpenedDatabase = {
  readonly sqlite: Sqlite;
  readonly appOwner: AppOwner;
  /** The clock's last timestamp as bytes, read back or new. */
  readonly clock: Uint8Array;
  readonly isNew: boolean;
};

/**
 * Opens the database and, in one transaction, reads back or creates the owner,
 * the clock and the store's tables, brings the application tables up to
 * `dbSchema`, then runs `rest` (the remainder of the start) in the same
 * transaction. Any failure rolls all of it back and closes the database.
 */
export const openDatabase =
  (deps: OpenDatabaseDeps) =>
  async <T, E>(
    config: OpenDatabaseConfig,
    dbSchema: DbSchema,
    rest: (opened: OpenedDatabase) => Result<T, E>,
  ): Promise<Result<{ readonly opened: OpenedDatabase; readonly value: T }, E | SqliteError>> => {
    deps.console.enabled = config.enableLogging ?? false;
    const options = { memory: config.inMemory ?? false, ...(config.encryptionKey === undefined ? {} : { encryptionKey: config.encryptionKey }) };
    const created = await createSqlite(deps)(config.name, options);
    if (!created.ok) return created;
    const sqlite = created.value;
    const db: SqliteDep = { sqlite };

    const started = sqlite.transaction((): Result<{ opened: OpenedDatabase; value: T }, E | SqliteError> => {
      const header = readSchemaHeader(db);
      if (!header.ok) return header;
      if (header.value.mark === schemaMark(dbSchema, header.value.cookie)) {
        const stored = readStoredConfig(db);
        if (!stored.ok) return stored;
        const opened: OpenedDatabase = { sqlite, ...stored.value, isNew: false };
        const value = rest(opened);
        return value.ok ? ok({ opened, value: value.value }) : value;
      }
      const schema = getDbSchema(db)();
      if (!schema.ok) return schema;
      let opened: OpenedDatabase;
      if (schema.value.tables.quenli_version !== undefined) {
        const stored = readStoredConfig(db);
        if (!stored.ok) return stored;
        opened = { sqlite, ...stored.value, isNew: false };
      } else {
        opened = { sqlite, appOwner: config.externalAppOwner ?? deps.createAppOwner(), clock: deps.createClockBytes(), isNew: true };
        const tables = createStoreTables({ sqlite, createTimestampStorageTables: deps.createTimestampStorageTables })(opened.appOwner, opened.clock);
        if (!tables.ok) return tables;
      }
      const upgraded = ensureDbSchema(db)(dbSchema, schema.value);
      if (!upgraded.ok) return upgraded;
      if (!opened.isNew) {
        const filled = fillCreatedTimestamps(db)(tablesWithoutCreatedTimestamp(dbSchema, schema.value));
        if (!filled.ok) return filled;
      }
      const quarantine = createQuarantineTable(db);
      if (!quarantine.ok) return quarantine;
      const value = rest(opened);
      if (!value.ok) return value;
      const marked = writeSchemaMark(db, dbSchema);
      return marked.ok ? ok({ opened, value: value.value }) : marked;
    });
    if (!started.ok) {
      sqlite.dispose();
      return err(started.error);
    }
    return started;
  };
