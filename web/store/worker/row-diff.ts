// The patches that bring the rows a page holds for a query up to date.

import { eqBytes } from "../core/equal.ts";
import type { SqliteRow } from "../core/sqlite.ts";
import type { Rows } from "./context.ts";
import type { QueryPatch } from "./messages.ts";

const valuesEqual = (a: unknown, b: unknown): boolean =>
  a instanceof Uint8Array && b instanceof Uint8Array ? eqBytes(a, b) : a === b;

const rowsEqual = (previous: SqliteRow, next: SqliteRow): boolean => {
  for (const column of Object.keys(previous)) if (!valuesEqual(previous[column], next[column])) return false;
  return true;
};

/** The patches that turn the rows a page has into the new ones. */
export const diffRows = (previous: Rows | undefined, next: Rows): QueryPatch[] => {
  if (previous === undefined || previous.length !== next.length) return [{ op: "replaceAll", value: next }];
  const patches: QueryPatch[] = [];
  for (let index = 0; index < next.length; index++) {
    const row = next[index]!;
    const before = previous[index]!;
    if (before !== row && !rowsEqual(before, row)) patches.push({ op: "replaceAt", index, value: row });
  }
  return next.length > 0 && patches.length === next.length ? [{ op: "replaceAll", value: next }] : patches;
};
