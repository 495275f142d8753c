// Reading the database's schema back and growing it to the application's:
// tables and columns are only ever added, indexes follow the application.
import { createdTimestampColumn, systemColumns, type DbIndex, type DbSchema } from "./changes.ts";
import type { SqliteError } from "./errors.ts";
import { ok, type Result } from "./result.ts";
import { quoteIdentifier, sql } from "./sql.ts";
import type { Sqlite, SqliteQuery } from "./sqlite.ts";

export type SqliteDep = { readonly sqlite: Sqlite };

// Every application table has these after `id` and before its own columns.
const columnsAfterId = systemColumns.filter((column) => column !== "id");

export function createTableSql(table: string, columns: Iterable<string>): string {
  const defs = [`"id" text`, ...[...columnsAfterId, createdTimestampColumn, ...columns].map((c) => `${quoteIdentifier(c)} any`)];
  return `create table ${quoteIdentifier(table)} (${defs.join(", ")}, primary key ("ownerId", "id")) without rowid, strict;`;
}

// Views are left out: they take no columns and must never be altered.
const tablesQuery = sql`select sqlite_master.name as tableName, table_info.name as columnName from sqlite_master join pragma_table_info(sqlite_master.name) as table_info where sqlite_master.type = 'table';`;
const indexesQuery = sql`select name, sql from sqlite_master where type = 'index' and name not like 'sqlite_%' and name not like 'quenli_%';`;

// Index definitions as the query builder compiles them, so that unchanged ones compare equal.
const normaliseIndexSql = (text: string): string => text.replace("CREATE INDEX", "create index").replace("CREATE UNIQUE INDEX", "create unique index");

export const getDbSchema =
  (deps: SqliteDep) =>
  (): Result<DbSchema, SqliteError> => {
    const tableRows = deps.sqlite.exec(tablesQuery);
    if (!tableRows.ok) return tableRows;
    const indexRows = deps.sqlite.exec(indexesQuery);
    if (!indexRows.ok) return indexRows;
    const tables: Record<string, Set<string>> = {};
    for (const row of tableRows.value.rows) {
      const table = String(row.tableName);
      (tables[table] ??= new Set()).add(String(row.columnName));
    }
    const indexes = indexRows.value.rows.map((row) => ({ name: String(row.name), sql: normaliseIndexSql(String(row.sql)) }));
    return ok({ tables, indexes });
  };

const sameIndex = (a: DbIndex) => (b: DbIndex) => a.name === b.name && a.sql === b.sql;

/** The statements that bring `current` up to `wanted`, in the order they must run. */
export function schemaUpgradeStatements(wanted: DbSchema, current: DbSchema): string[] {
  const statements: string[] = [];
  for (const [table, columns] of Object.entries(wanted.tables)) {
    const existing = current.tables[table];
    if (existing === undefined) {
      statements.push(createTableSql(table, columns));
      continue;
    }
    // Tables made before the store kept the inserting timestamp gain it first.
    for (const column of [createdTimestampColumn, ...columns]) {
      if (!existing.has(column)) statements.push(`alter table ${quoteIdentifier(table)} add column ${quoteIdentifier(column)} any;`);
    }
  }
  for (const index of current.indexes) {
    if (!wanted.indexes.some(sameIndex(index))) statements.push(`drop index ${quoteIdentifier(index.name)};`);
  }
  for (const index of wanted.indexes) {
    if (!current.indexes.some(sameIndex(index))) statements.push(`${index.sql};`);
  }
  return statements;
}

export const ensureDbSchema =
  (deps: SqliteDep) =>
  (wanted: DbSchema, current?: DbSchema): Result<void, SqliteError> => {
    let read = current;
    if (read === undefined) {
      const schema = getDbSchema(deps)();
      if (!schema.ok) return schema;
      read = schema.value;
    }
    return execAll(deps.sqlite, schemaUpgradeStatements(wanted, read).map((text) => ({ sql: text, parameters: [] })));
  };

/** Runs the queries in order and stops at the first failure. */
export function execAll(sqlite: Sqlite, queries: readonly SqliteQuery[]): Result<void, SqliteError> {
  for (const query of queries) {
    const result = sqlite.exec(query);
    if (!result.ok) return result;
  }
  return ok();
}
