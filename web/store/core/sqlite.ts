// Database access for the store worker: statements with bound values, one
// transaction at a time, the database image, and "[sql]" logging behind the
// store's logging switch.
import type { SqliteValue } from "./columns.ts";
import type { StoreConsole } from "./console.ts";
import { createTransferableError, type SqliteError, type TransferableError } from "./errors.ts";
import { err, ok, type Result } from "./result.ts";
import { isSqlMutation } from "./sql.ts";

export type SqliteQueryOptions = {
  /** Keep one compiled statement for this SQL text for the connection's lifetime. */
  readonly prepare?: boolean;
  readonly logQueryExecutionTime?: boolean;
  readonly logExplainQueryPlan?: boolean;
};

export type SqliteQuery = {
  readonly sql: string;
  readonly parameters: readonly SqliteValue[];
  readonly options?: SqliteQueryOptions;
};

export type SqliteRow = Readonly<Record<string, SqliteValue>>;

export type SqliteExecResult = {
  readonly rows: readonly SqliteRow[];
  /** Rows changed by the last data-changing statement. */
  readonly changes: number;
};

export type SqliteDriverOptions = {
  /** A private in-memory database instead of the file. */
  readonly memory?: boolean;
  /** Not supported by this SQLite build: opening with a key fails. */
  readonly encryptionKey?: Uint8Array;
};

export type SqliteDriver = {
  exec(query: SqliteQuery, isMutation: boolean): SqliteExecResult;
  /**
   * Runs a query that a page sent: exactly one statement that only reads.
   * Anything else is refused (thrown) before it can run.
   */
  execReadOnly(query: SqliteQuery): SqliteExecResult;
  /**
   * The tables (and views' tables) a page's read-only query reads, from its
   * compiled program; null when that cannot be told for sure, as for virtual
   * tables or functions whose answer may change by itself.
   */
  tablesRead(sql: string): readonly string[] | null;
  /** The main database serialised as SQLite's file image. */
  export(): Uint8Array;
  /** Finalises the kept statements and closes the database; later calls do nothing. */
  dispose(): void;
};

export type CreateSqliteDriver = (name: string, options?: SqliteDriverOptions) => Promise<SqliteDriver>;

export type Sqlite = {
  exec(query: SqliteQuery): Result<SqliteExecResult, SqliteError>;
  /** `exec` for queries from a page: one read-only statement, else an "SqliteError". */
  execReadOnly(query: SqliteQuery): Result<SqliteExecResult, SqliteError>;
  /** Runs `fn` in a transaction, committed when it gives ok and rolled back otherwise. Never nested. */
  transaction<T, E>(fn: () => Result<T, E>): Result<T, E | SqliteError>;
  /** The driver's `tablesRead`; null too when the program could not be read. */
  tablesRead(sql: string): readonly string[] | null;
  export(): Result<Uint8Array, SqliteError>;
  dispose(): void;
};

export type SqliteDeps = {
  readonly createSqliteDriver: CreateSqliteDriver;
  readonly console: StoreConsole;
};

export const sqliteError = (thrown: unknown): SqliteError => ({ type: "SqliteError", error: createTransferableError(thrown) });

/** Prints even while the logging switch is off: for output the caller asked for explicitly. */
function printAlways(console: StoreConsole, ...args: unknown[]): void {
  if (console.enabled) {
    console.log(...args);
    return;
  }
  console.enabled = true;
  try {
    console.log(...args);
  } finally {
    console.enabled = false;
  }
}

// Statements on the config table carry the owner's keys and recovery phrase in
// their values and rows; a key pragma carries the key in its text.
const configTable = /quenli_config/i;
const keyPragma = /\bpragma\s+(?:\S+\s*\.\s*)?\w*key\b/i;
const redacted = "[redacted]";

export function redactQuery(query: SqliteQuery): SqliteQuery {
  if (keyPragma.test(query.sql)) return { ...query, sql: redacted, parameters: [] };
  if (configTable.test(query.sql)) return { ...query, parameters: query.parameters.map(() => redacted) };
  return query;
}

function redactResult(query: SqliteQuery, result: SqliteExecResult): unknown {
  return configTable.test(query.sql) || keyPragma.test(query.sql) ? { rows: redacted, changes: result.changes } : result;
}

export const createSqlite =
  (deps: SqliteDeps) =>
  async (name: string, options: SqliteDriverOptions = {}): Promise<Result<Sqlite, SqliteError>> => {
    let driver: SqliteDriver;
    try {
      driver = await deps.createSqliteDriver(name, options);
    } catch (thrown) {
      return err(sqliteError(thrown));
    }
    return ok(wrapDriver(driver, deps.console));
  };

function wrapDriver(driver: SqliteDriver, console: StoreConsole): Sqlite {
  const run = (query: SqliteQuery, runOnDriver: () => SqliteExecResult): Result<SqliteExecResult, SqliteError> => {
    if (console.enabled) console.log("[sql]", { query: redactQuery(query) });
    const timed = query.options?.logQueryExecutionTime === true;
    const start = timed ? performance.now() : 0;
    let result: SqliteExecResult;
    try {
      result = runOnDriver();
    } catch (thrown) {
      return err(sqliteError(thrown));
    }
    if (timed) printAlways(console, `SqliteQueryExecutionTime: ${(performance.now() - start).toFixed(2)}ms`, redactQuery(query));
    if (console.enabled) console.log("[sql]", { result: redactResult(query, result) });
    return ok(result);
  };

  const control = (statement: "begin;" | "commit;" | "rollback;"): void => {
    driver.exec({ sql: statement, parameters: [] }, true);
  };

  const rollback = (): TransferableError | undefined => {
    if (console.enabled) console.log("[sql] rollback");
    try {
      control("rollback;");
      return undefined;
    } catch (thrown) {
      if (console.enabled) console.log("[sql] rollback failed", thrown);
      return createTransferableError(thrown);
    }
  };

  const failure = (error: TransferableError, rollbackError: TransferableError | undefined): SqliteError =>
    rollbackError === undefined ? { type: "SqliteError", error } : { type: "SqliteError", error, rollbackError };

  const runTransaction = <T, E>(fn: () => Result<T, E>): Result<T, E | SqliteError> => {
    let outcome: Result<T, E>;
    try {
      if (console.enabled) console.log("[sql] begin");
      control("begin;");
      outcome = fn();
      if (outcome.ok) {
        if (console.enabled) console.log("[sql] commit");
        control("commit;");
        return outcome;
      }
    } catch (thrown) {
      return err(failure(createTransferableError(thrown), rollback()));
    }
    const rollbackError = rollback();
    return rollbackError === undefined ? outcome : err(failure(createTransferableError(outcome.error), rollbackError));
  };

  let inTransaction = false;

  return {
    exec: (query) => run(query, () => driver.exec(query, isSqlMutation(query.sql))),
    execReadOnly: (query) => run(query, () => driver.execReadOnly(query)),

    transaction<T, E>(fn: () => Result<T, E>): Result<T, E | SqliteError> {
      // A nested "begin;" would fail, and its rollback would undo the outer
      // transaction while the outer code went on writing outside any.
      if (inTransaction) throw new Error("Transactions do not nest");
      inTransaction = true;
      try {
        return runTransaction(fn);
      } finally {
        inTransaction = false;
      }
    },

    tablesRead(sql) {
      try {
        return driver.tablesRead(sql);
      } catch {
        // A query that does not compile fails when it runs, with its error.
        return null;
      }
    },

    export() {
      try {
        return ok(driver.export());
      } catch (thrown) {
        return err(sqliteError(thrown));
      }
    },

    dispose: () => driver.dispose(),
  };
}

export type QueryPlanRow = { readonly id: number; readonly parent: number; readonly detail: string };

/** The plan as text lines, each indented two blanks per ancestor. */
export function formatQueryPlan(rows: readonly QueryPlanRow[]): string {
  const parentOf = new Map(rows.map((r) => [r.id, r.parent]));
  return rows
    .map((row) => {
      let depth = 0;
      const seen = new Set<number>();
      for (let p = row.parent; parentOf.has(p) && !seen.has(p); p = parentOf.get(p) ?? 0) {
        seen.add(p);
        depth++;
      }
      return `${"  ".repeat(depth)}${row.detail}`;
    })
    .join("\n");
}

/** Prints how SQLite runs a query, for queries that ask for it. */
export function explainSqliteQueryPlan(sqlite: Sqlite, console: StoreConsole, query: SqliteQuery): Result<void, SqliteError> {
  const plan = sqlite.execReadOnly({ sql: `EXPLAIN QUERY PLAN ${query.sql}`, parameters: query.parameters });
  if (!plan.ok) return plan;
  const rows = plan.value.rows.map((r) => ({ id: Number(r.id), parent: Number(r.parent), detail: String(r.detail) }));
  printAlways(console, "[explainSqliteQueryPlan]", redactQuery(query));
  printAlways(console, formatQueryPlan(rows));
  return ok();
}
