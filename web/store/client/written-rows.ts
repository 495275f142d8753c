// Which rows the store has written since a page last looked. Every value the
// store writes, from this page, another page or the relay, leaves a row in its
// history, and that table only grows, so its row number marks how far a page
// has looked. A page that keeps a large result in memory re-reads only the rows
// written past its mark instead of subscribing to the whole result, which the
// worker would run again after every write.

import { idBytesToId, type Id, type IdBytes } from "../core/index.ts";
import { queryFromCompiled, type Query, type Rows } from "./query.ts";

/** The store's latest write: subscribe to it to hear of every write. */
export const writeMarkQuery: Query<{ readonly mark: number | null }> = queryFromCompiled({
  sql: `select max(rowid) as "mark" from quenli_history`,
  parameters: [],
});

/** The mark in the rows of `writeMarkQuery`; 0 before anything was written. */
export const writeMarkOf = (rows: Rows<{ readonly mark: number | null }>): number => rows[0]?.mark ?? 0;

/** The rows of the given tables written after the mark `after`, up to `upTo`, each once. */
export const writtenRowsQuery = (
  after: number,
  upTo: number,
  tables: readonly string[],
): Query<{ readonly table: string; readonly id: IdBytes }> =>
  queryFromCompiled({
    sql: `select distinct "table", "id" from quenli_history where rowid > ? and rowid <= ? and "table" in (select value from json_each(?))`,
    parameters: [after, upTo, JSON.stringify(tables)],
  });

/** The row ids of one query result, by table. */
export const writtenRowIds = (rows: Rows<{ readonly table: string; readonly id: IdBytes }>): Map<string, Id[]> => {
  const byTable = new Map<string, Id[]>();
  for (const row of rows) {
    const ids = byTable.get(row.table);
    if (ids === undefined) byTable.set(row.table, [idBytesToId(row.id)]);
    else ids.push(idBytesToId(row.id));
  }
  return byTable;
};
