// Statement building: the `sql` tag keeps values out of the SQL text unless they
// were made here, on purpose, as identifiers or raw fragments.
import { SqliteValue } from "./columns.ts";
import type { SqliteQuery, SqliteQueryOptions } from "./sqlite.ts";

export type SqlIdentifier = { readonly type: "SqlIdentifier"; readonly sql: string };
export type RawSql = { readonly type: "RawSql"; readonly sql: string };
export type SqlFragment = SqlIdentifier | RawSql;

// A fragment counts only when this module made it. A record that merely looks
// like one (say, from a posted message) is bound as a value and so cannot reach
// the SQL text.
const madeHere = new WeakSet<object>();

function fragment<F extends SqlFragment>(f: F): F {
  const frozen = Object.freeze(f);
  madeHere.add(frozen);
  return frozen;
}

export function isSqlFragment(value: unknown): value is SqlFragment {
  return typeof value === "object" && value !== null && madeHere.has(value);
}

// A call site's text when its values are all bound: the same string each call,
// so it is joined once and found again without hashing a new one.
const siteTexts = new WeakMap<TemplateStringsArray, string>();

/** Whether every value is bound (as `SqliteValue.is` judges it), none a fragment. */
const allBound = (values: readonly unknown[]): boolean => {
  for (const value of values) {
    if (!(value === null || typeof value === "string" || typeof value === "number" || value instanceof Uint8Array)) return false;
  }
  return true;
};

function build(strings: TemplateStringsArray, values: readonly (SqliteValue | SqlFragment)[], options?: SqliteQueryOptions): SqliteQuery {
  if (allBound(values)) {
    let text = siteTexts.get(strings);
    if (text === undefined) siteTexts.set(strings, (text = strings.join("?")));
    const parameters = values as SqliteValue[];
    return options === undefined ? { sql: text, parameters } : { sql: text, parameters, options };
  }
  let text = strings[0] ?? "";
  const parameters: SqliteValue[] = [];
  values.forEach((value, i) => {
    if (isSqlFragment(value)) text += value.sql;
    else if (SqliteValue.is(value)) {
      text += "?";
      parameters.push(value);
    } else {
      throw new TypeError(`sql: value ${i} is neither a SQLite value nor a fragment made by sql.identifier or sql.raw`);
    }
    text += strings[i + 1] ?? "";
  });
  return options === undefined ? { sql: text, parameters } : { sql: text, parameters, options };
}

type SqlTag = {
  (strings: TemplateStringsArray, ...values: (SqliteValue | SqlFragment)[]): SqliteQuery;
  /** A table, column or index name, quoted so that any text stays one name. */
  identifier(name: string): SqlIdentifier;
  /** Program text inserted as it is; never give it text that came from outside. */
  raw(text: string): RawSql;
  /** Like `sql`, run through a statement kept compiled for the connection's lifetime. */
  prepared(strings: TemplateStringsArray, ...values: (SqliteValue | SqlFragment)[]): SqliteQuery;
};

export const sql: SqlTag = Object.assign((strings: TemplateStringsArray, ...values: (SqliteValue | SqlFragment)[]) => build(strings, values), {
  identifier: (name: string): SqlIdentifier => fragment({ type: "SqlIdentifier", sql: quoteIdentifier(name) }),
  raw: (text: string): RawSql => fragment({ type: "RawSql", sql: text }),
  prepared: (strings: TemplateStringsArray, ...values: (SqliteValue | SqlFragment)[]) => build(strings, values, { prepare: true }),
});

export function quoteIdentifier(name: string): string {
  return `"${name.replaceAll('"', '""')}"`;
}

const mutationWord = /\b(alter|create|delete|drop|insert|replace|update|begin|commit|rollback|pragma|vacuum)\b/i;
// Texts seen so far; emptied when full, since an answer is cheap to find again.
const mutationCache = new Map<string, boolean>();
const mutationCacheLimit = 10_000;

/**
 * Whether a statement changes data or the connection, judged by its words alone
 * (line comments removed, so a commented-out word does not count).
 */
export function isSqlMutation(text: string): boolean {
  const known = mutationCache.get(text);
  if (known !== undefined) return known;
  const code = text.includes("--") ? text.replace(/--[^\n]*/g, "") : text;
  const answer = mutationWord.test(code);
  if (mutationCache.size >= mutationCacheLimit) mutationCache.clear();
  mutationCache.set(text, answer);
  return answer;
}
