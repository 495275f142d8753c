// Writes to tables whose name begins with "_": they stay on this device, with
// no timestamps, no history, and are never sent.

import type { DbChange } from "../core/changes.ts";
import type { SqliteError } from "../core/errors.ts";
import type { OwnerId } from "../core/id.ts";
import type { Result } from "../core/result.ts";
import { execAll } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import type { Sqlite } from "../core/sqlite.ts";
import type { Time } from "../core/time.ts";
import { changeToColumns } from "../sync/apply.ts";

export const isLocalOnlyTable = (table: string): boolean => table.startsWith("_");

/** Writes the change at once, with the same store-managed columns a synced write gets. */
export const applyLocalOnlyChange = (
  deps: { readonly sqlite: Sqlite; readonly ownerId: OwnerId; readonly time: Pick<Time, "nowIso"> },
  change: DbChange,
): Result<void, SqliteError> => {
  const table = sql.identifier(change.table);
  if (change.isDelete === true) return execAll(deps.sqlite, [sql`delete from ${table} where id = ${change.id};`]);
  return execAll(
    deps.sqlite,
    changeToColumns(change, deps.time.nowIso()).map(([name, value]) => {
      const column = sql.identifier(name);
      return sql.prepared`insert into ${table} ("ownerId", "id", ${column}) values (${deps.ownerId}, ${change.id}, ${value}) on conflict ("ownerId", "id") do update set ${column} = ${value};`;
    }),
  );
};
