// A query's key and back: the page builds the key, the worker reads it back
// into the statement it runs.

import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";
import type { SqliteValue } from "../core/columns.ts";
import type { Query, QueryKeyError } from "./messages.ts";
import { err, ok, type Result } from "../core/result.ts";
import type { SqliteQuery, SqliteQueryOptions } from "../core/sqlite.ts";

type KeyParameter = readonly ["b", string] | readonly ["j", string | number | null];

const optionNames = ["logExplainQueryPlan", "logQueryExecutionTime", "prepare"] as const satisfies readonly (keyof SqliteQueryOptions)[];

export const createQueryKey = (query: SqliteQuery): Query => {
  const parameters: KeyParameter[] = query.parameters.map((p) => (p instanceof Uint8Array ? ["b", bytesToHex(p)] : ["j", p]));
  const options = Object.entries(query.options ?? {})
    .filter(([, value]) => value !== undefined)
    .sort(([a], [b]) => a.localeCompare(b));
  return JSON.stringify([query.sql, parameters, options]) as Query;
};

const isHex = (text: string): boolean => text.length % 2 === 0 && /^[0-9a-f]*$/.test(text);

/** The statement of a key; a key that no page could have built is an error. */
export const parseQueryKey = (query: Query): Result<SqliteQuery, QueryKeyError> => {
  const fail = (reason: string) => err<QueryKeyError>({ type: "QueryKeyError", query, reason });
  let parsed: unknown;
  try {
    parsed = JSON.parse(query);
  } catch {
    return fail("not JSON");
  }
  if (!Array.isArray(parsed) || parsed.length !== 3) return fail("not a list of SQL text, parameters and options");
  const [text, rawParameters, rawOptions] = parsed as unknown[];
  if (typeof text !== "string") return fail("the SQL text is not a text");
  if (!Array.isArray(rawParameters)) return fail("the parameters are not a list");
  const parameters: SqliteValue[] = [];
  for (const entry of rawParameters as unknown[]) {
    if (!Array.isArray(entry) || entry.length !== 2) return fail("a parameter is not a pair");
    const [tag, value] = entry as unknown[];
    if (tag === "b" && typeof value === "string" && isHex(value)) parameters.push(hexToBytes(value));
    else if (tag === "j" && (value === null || typeof value === "string" || (typeof value === "number" && Number.isFinite(value)))) parameters.push(value);
    else return fail("a parameter is neither bytes in hexadecimal nor a text, number or null");
  }
  if (!Array.isArray(rawOptions)) return fail("the options are not a list");
  const options: Record<string, boolean> = {};
  for (const entry of rawOptions as unknown[]) {
    if (!Array.isArray(entry) || entry.length !== 2) return fail("an option is not a pair");
    const [name, value] = entry as unknown[];
    if (!optionNames.includes(name as (typeof optionNames)[number]) || typeof value !== "boolean") return fail(`unknown option ${JSON.stringify(name)}`);
    options[name as string] = value;
  }
  return ok(rawOptions.length === 0 ? { sql: text, parameters } : { sql: text, parameters, options });
};
