// Queries on the page: SQL built with a compile-only query builder, the query
// key, JSON sub-selects, and the patches that keep a query's rows current.

import {
  AliasNode,
  ColumnNode,
  DummyDriver,
  IdentifierNode,
  Kysely,
  ReferenceNode,
  SelectQueryNode,
  SqliteAdapter,
  SqliteIntrospector,
  SqliteQueryCompiler,
  sql as kyselySql,
  type Compilable,
  type Expression,
  type RawBuilder,
  type Simplify,
} from "kysely";
import type { SqliteValue } from "../core/columns.ts";
import { createId, type Id } from "../core/id.ts";
import { isSqlMutation } from "../core/sql.ts";
import type { SqliteQueryOptions, SqliteRow } from "../core/sqlite.ts";
import type { Query as WorkerQuery, QueryPatch } from "../worker/messages.ts";
import { createQueryKey } from "../worker/query-key.ts";

/** A row as screens see it: JSON sub-selects already parsed. */
export type Row = Readonly<Record<string, unknown>>;
export type Rows<R extends Row = Row> = ReadonlyArray<Readonly<R>>;

declare const rowType: unique symbol;
/** A query's key, typed with the rows it gives. */
export type Query<R extends Row = Row> = WorkerQuery & { readonly [rowType]?: R };

/** Rows of a query that has none yet: always this one list, so nothing re-renders for it. */
export const emptyRows: Rows = Object.freeze([]);

/** A query builder that only compiles: it has no connection and never runs anything. */
export const createQueryBuilder = <DB>(): Kysely<DB> =>
  new Kysely<DB>({
    dialect: {
      createAdapter: () => new SqliteAdapter(),
      createDriver: () => new DummyDriver(),
      createIntrospector: (db) => new SqliteIntrospector(db),
      createQueryCompiler: () => new SqliteQueryCompiler(),
    },
  });

export const sqlMutationInQueryMessage =
  "SQL mutations (INSERT, UPDATE, DELETE, etc.) are not allowed in createQuery. " +
  "The SQL builder offers them only because it has no read-only form; " +
  "change data through the store's insert, update and upsert instead.";

/** The key of a compiled select; throws for SQL that would change data. */
export const queryFromCompiled = <R extends Row>(
  compiled: { readonly sql: string; readonly parameters: ReadonlyArray<unknown> },
  options?: SqliteQueryOptions,
): Query<R> => {
  if (isSqlMutation(compiled.sql)) throw new Error(sqlMutationInQueryMessage);
  const parameters = compiled.parameters as readonly SqliteValue[];
  return createQueryKey(options === undefined ? { sql: compiled.sql, parameters } : { sql: compiled.sql, parameters, options }) as Query<R>;
};

export const compileQuery = <R extends Row>(query: Compilable<R>, options?: SqliteQueryOptions): Query<R> =>
  queryFromCompiled<R>(query.compile(), options);

// Made once per page load, so a text that merely looks like JSON from another
// load (or typed by a user) stays text.
const jsonMarker: Id = createId();

const explicitSelectionMessage =
  "SQLite jsonArrayFrom and jsonObjectFrom functions can only handle explicit selections due to limitations of the json_object function. selectAll() is not allowed in the subquery.";

const selectionName = (node: unknown): string => {
  if (AliasNode.is(node as never)) {
    const alias = (node as AliasNode).alias;
    if (IdentifierNode.is(alias)) return alias.name;
  }
  if (ReferenceNode.is(node as never)) {
    const column = (node as ReferenceNode).column;
    if (ColumnNode.is(column)) return column.column.name;
  }
  throw new Error(explicitSelectionMessage);
};

/** One column holding the sub-select's rows as a JSON array of objects; screens see a list of records. */
export const jsonArrayFrom = <O>(subquery: Expression<O>): RawBuilder<Simplify<O>[]> => {
  const node = subquery.toOperationNode();
  if (!SelectQueryNode.is(node)) throw new Error(explicitSelectionMessage);
  const names = (node.selections ?? []).map((selection) => selectionName(selection.selection));
  if (names.length === 0) throw new Error(explicitSelectionMessage);
  const args = kyselySql.join(names.map((name) => kyselySql`${kyselySql.lit(name)}, ${kyselySql.id("agg", name)}`));
  return kyselySql<Simplify<O>[]>`(select ${kyselySql.lit(jsonMarker)} || coalesce(json_group_array(json_object(${args})), '[]') from ${subquery} as agg)`;
};

const isPlainRecord = (value: unknown): value is Record<string, unknown> => {
  if (typeof value !== "object" || value === null) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
};

const convertValue = (value: unknown): unknown => {
  if (typeof value === "string") return value.startsWith(jsonMarker) ? JSON.parse(value.slice(jsonMarker.length)) : value;
  if (Array.isArray(value)) return value.map(convertValue);
  if (isPlainRecord(value)) return convertRow(value);
  return value;
};

/** A new record with the same columns, JSON sub-selects parsed. */
export const convertRow = (row: Readonly<Record<string, unknown>>): Row => {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(row)) {
    const value = convertValue(row[key]);
    if (key === "__proto__") Object.defineProperty(out, key, { value, enumerable: true, writable: true, configurable: true });
    else out[key] = value;
  }
  return out;
};

/** The rows after the patches; without patches the very same list. */
export const applyPatches = (patches: readonly QueryPatch[], current: Rows): Rows => {
  let rows = current;
  let copied = false;
  for (const patch of patches) {
    if (patch.op === "replaceAll") {
      // An empty result is the shared empty list, so a query without rows never re-renders.
      rows = patch.value.length === 0 ? emptyRows : patch.value.map((row: SqliteRow) => convertRow(row));
      copied = patch.value.length > 0;
    } else {
      if (!copied) {
        rows = rows.slice();
        copied = true;
      }
      (rows as Row[])[patch.index] = convertRow(patch.value);
    }
  }
  return rows;
};
