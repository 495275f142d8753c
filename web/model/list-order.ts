// The one order of a list's rows (a recipe's lines, tags and pictures, a menu's
// dishes, a magazine's entries), written once for every query that reads a list.

import { sql, type SelectQueryBuilder } from "kysely";
import { appSchema } from "./schema.ts";

/** Tables whose rows form a list of their parent. */
export type ListTable = "ingredients" | "recipeTags" | "images" | "menuItems" | "collectionItems";

/**
 * Orders by position key where the table has one (a recipe's lines and tags),
 * rows without one after those with one (rows written before lists had keys,
 * or by an older device or an import), then as before keys existed: by `createdAt`, the inserting change's timestamp (rows of one
 * batch share the millisecond) and the id, so that every device reads one order.
 */
export function inListOrder<DB, TB extends keyof DB, O>(query: SelectQueryBuilder<DB, TB, O>, table: ListTable): SelectQueryBuilder<DB, TB, O> {
  const column = (name: string) => sql.ref(`${table}.${name}`);
  const byKey = "position" in appSchema[table] ? query.orderBy(column("position"), (o) => o.asc().nullsLast()) : query;
  return byKey.orderBy(column("createdAt")).orderBy(column("createdTimestamp")).orderBy(column("id"));
}
