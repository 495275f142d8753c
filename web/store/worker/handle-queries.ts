// Running a page's queries and posting what changed in their rows.

import type { Id } from "../core/id.ts";
import { ok, type Result } from "../core/result.ts";
import { explainSqliteQueryPlan, type SqliteQuery } from "../core/sqlite.ts";
import { postError, type Handlers, type Rows, type StoreWorkerContext } from "./context.ts";
import type { DbWorkerError, Query, QueryPatches } from "./messages.ts";
import { parseQueryKey } from "./query-key.ts";
import { diffRows } from "./row-diff.ts";

export interface QueryFailure {
  readonly query: Query;
  readonly error: DbWorkerError;
}

export interface QueryRun {
  /** One entry per query that ran, in the order asked. */
  readonly queryPatches: QueryPatches[];
  /** The queries that failed, each with its error. */
  readonly failures: QueryFailure[];
  /** Records the rows as sent; call it only once the patches are sure to be posted. */
  readonly commit: () => void;
}

/**
 * Whether a query's rows are sure to be as the page last got them after a
 * write to `written`: it reads none of those tables nor any of the store's own
 * (which every synced write changes), its tables are known for sure, and it
 * asks for no logging, which prints on every run.
 */
const isUnchangedBy = (ctx: StoreWorkerContext, query: SqliteQuery, written: ReadonlySet<string>): boolean => {
  if (query.options?.logExplainQueryPlan === true || query.options?.logQueryExecutionTime === true) return false;
  const tables = ctx.sqlite.tablesRead(query.sql);
  return tables !== null && tables.every((table) => !written.has(table) && !table.startsWith("quenli_"));
};

/**
 * Runs every query on its own, so that one failure spoils none of the others.
 * After a write to the tables `written`, a query the page has rows for and
 * that reads none of them is not run again: its patches are empty.
 */
export const runQueries = (ctx: StoreWorkerContext, tabId: Id, queries: readonly Query[], written?: ReadonlySet<string>): QueryRun => {
  const old = ctx.lastRows.get(tabId) ?? new Map<Query, Rows>();
  const fresh = new Map<Query, Rows>();
  const queryPatches: QueryPatches[] = [];
  const failures: QueryFailure[] = [];
  for (const query of queries) {
    const had = old.get(query);
    if (had !== undefined && written !== undefined) {
      const parsed = parseQueryKey(query);
      if (parsed.ok && isUnchangedBy(ctx, parsed.value, written)) {
        fresh.set(query, had);
        queryPatches.push({ query, patches: [] });
        continue;
      }
    }
    const rows = runQuery(ctx, query);
    if (!rows.ok) {
      failures.push({ query, error: rows.error });
      continue;
    }
    fresh.set(query, rows.value);
    // A key asked twice in one list is diffed against what the page had.
    queryPatches.push({ query, patches: diffRows(old.get(query), rows.value) });
  }
  return {
    queryPatches,
    failures,
    commit: () => {
      if (fresh.size > 0) ctx.lastRows.set(tabId, new Map([...old, ...fresh]));
    },
  };
};

const runQuery = (ctx: StoreWorkerContext, query: Query): Result<Rows, DbWorkerError> => {
  const parsed = parseQueryKey(query);
  if (!parsed.ok) return parsed;
  const result = ctx.sqlite.execReadOnly(parsed.value);
  if (!result.ok) return result;
  if (parsed.value.options?.logExplainQueryPlan === true) {
    const plan = explainSqliteQueryPlan(ctx.sqlite, ctx.deps.console, parsed.value);
    if (!plan.ok) return plan;
  }
  return ok(result.value.rows);
};

export const postRun = (ctx: StoreWorkerContext, tabId: Id, run: QueryRun, onCompleteIds: readonly Id[], answerEmpty: boolean): void => {
  if (answerEmpty || run.queryPatches.length > 0) ctx.post({ type: "onQueryPatches", tabId, queryPatches: run.queryPatches, onCompleteIds });
};

/** Each failed query, with the request that asked for it when it was asked for itself. */
export const postFailures = (ctx: StoreWorkerContext, failures: readonly QueryFailure[], requestId?: Id): void => {
  for (const { query, error } of failures) postError(ctx.post, error, { requestId, query });
};

export const queryHandlers: Pick<Handlers, "query"> = {
  query: (ctx, { tabId, requestId, queries }) => {
    const run = runQueries(ctx, tabId, queries);
    run.commit();
    // Only when every query failed does the page get nothing but the errors.
    postRun(ctx, tabId, run, [], run.failures.length === 0);
    postFailures(ctx, run.failures, requestId);
  },
};
