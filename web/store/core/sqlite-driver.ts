// SQLite's WebAssembly build, on the origin-private file system through its pool
// of synchronous access handles, or in memory.
import sqlite3InitModule from "@sqlite.org/sqlite-wasm";
import { SimpleName, type SqliteValue } from "./columns.ts";
import type { CreateSqliteDriver, SqliteDriver, SqliteDriverOptions, SqliteExecResult, SqliteQuery, SqliteRow } from "./sqlite.ts";

type Sqlite3 = Awaited<ReturnType<typeof sqlite3InitModule>>;
type Database = InstanceType<Sqlite3["oo1"]["DB"]>;
type Statement = ReturnType<Database["prepare"]>;
type Pool = Awaited<ReturnType<Sqlite3["installOpfsSAHPoolVfs"]>>;

export const databaseFileName = "quenli1.db";
export const poolCapacity = 6;

/** The pool's folder in the origin-private file system for a store name. */
export const poolDirectory = (name: string): string => `.${name}`;

let loaded: Promise<Sqlite3> | undefined;

// Once per worker. Without cross-origin isolation the build cannot install its
// other file-system backend and says so on every load; that notice is noise here.
function loadSqlite(): Promise<Sqlite3> {
  loaded ??= (() => {
    const config = {
      warn: (...args: unknown[]) => {
        if (typeof args[0] === "string" && args[0].startsWith("Ignoring inability to install OPFS sqlite3_vfs")) return;
        console.warn(...args);
      },
    };
    Object.assign(globalThis, { sqlite3ApiConfig: config });
    return sqlite3InitModule();
  })();
  return loaded;
}

const pools = new Map<string, Promise<Pool>>();

function installPool(sqlite3: Sqlite3, name: string): Promise<Pool> {
  let pool = pools.get(name);
  if (pool === undefined) {
    // Kept across starts: clearing it would wipe the user's data.
    pool = sqlite3.installOpfsSAHPoolVfs({ name, directory: poolDirectory(name), initialCapacity: poolCapacity, clearOnInit: false });
    pools.set(name, pool);
    pool.catch(() => pools.delete(name));
  }
  return pool;
}

export const createSqliteDriver: CreateSqliteDriver = async (name: string, options: SqliteDriverOptions = {}) => {
  // The official build has no cipher; opening unencrypted instead would leave
  // the data in the clear while the caller believes otherwise.
  if (options.encryptionKey !== undefined) throw new Error("This SQLite build cannot open an encrypted database");
  // The name becomes a folder and a file-system name; keep it to the store's name rule.
  if (!SimpleName.is(name)) throw new Error(`Invalid store name: ${JSON.stringify(name)}`);
  const sqlite3 = await loadSqlite();
  let db: Database;
  if (options.memory === true) db = new sqlite3.oo1.DB(":memory:", "c");
  else {
    const pool = await installPool(sqlite3, name);
    db = new pool.OpfsSAHPoolDb(`file:${databaseFileName}`);
  }
  return driverFor(sqlite3, db);
};

// Queries from a page may only read. The leading words are checked before the
// text is compiled, because SQLite applies some pragmas while compiling them.
const readingStart = /^(?:\s|--[^\n]*(?:\n|$)|\/\*[\s\S]*?(?:\*\/|$))*(?:explain\s+query\s+plan\s+)?(?:select|with|values)\b/i;
// What may follow the one statement: blanks, semicolons and comments.
const emptyTail = /^(?:\s|;|--[^\n]*(?:\n|$)|\/\*[\s\S]*?(?:\*\/|$))*$/;

function driverFor(sqlite3: Sqlite3, db: Database): SqliteDriver {
  const { capi } = sqlite3;
  const kept = new Map<string, Statement>();
  let disposed = false;

  /** Compiles the first statement of `text` and refuses a text that holds more. */
  const prepareOne = (text: string): Statement => {
    const statement = db.prepare(text);
    const compiled = capi.sqlite3_sql(statement);
    if (!text.startsWith(compiled) || !emptyTail.test(text.slice(compiled.length))) {
      statement.finalize();
      throw new Error("The SQL text holds more than one statement");
    }
    return statement;
  };

  const keptStatement = (text: string): Statement => {
    let statement = kept.get(text);
    if (statement === undefined) {
      statement = prepareOne(text);
      kept.set(text, statement);
    }
    return statement;
  };

  const run = (statement: Statement, parameters: readonly SqliteValue[]): SqliteRow[] => {
    try {
      if (parameters.length > 0) statement.bind(parameters as SqliteValue[]);
      const rows: SqliteRow[] = [];
      // Rows are read whenever the statement has result columns, so that
      // `returning` clauses and selects that mention a mutation word keep them.
      if (statement.columnCount === 0) statement.step();
      else while (statement.step()) rows.push(statement.get({}) as SqliteRow);
      return rows;
    } finally {
      statement.reset(true);
    }
  };

  const runOnce = (text: string, parameters: readonly SqliteValue[], readOnly: boolean): SqliteRow[] => {
    const statement = prepareOne(text);
    try {
      if (readOnly && capi.sqlite3_stmt_readonly(statement) === 0) throw new Error("A query may only read");
      return run(statement, parameters);
    } finally {
      statement.finalize();
    }
  };

  return {
    exec(query: SqliteQuery, isMutation: boolean): SqliteExecResult {
      if (query.options?.prepare === true) {
        const rows = run(keptStatement(query.sql), query.parameters);
        return { rows, changes: isMutation ? db.changes() : 0 };
      }
      const rows = db.exec({
        sql: query.sql,
        bind: query.parameters.length > 0 ? (query.parameters as SqliteValue[]) : undefined,
        rowMode: "object",
        returnValue: "resultRows",
      }) as SqliteRow[];
      return { rows, changes: db.changes() };
    },

    execReadOnly(query: SqliteQuery): SqliteExecResult {
      if (!readingStart.test(query.sql)) throw new Error("A query may only read: it must be one select, with or values statement");
      if (query.options?.prepare !== true) return { rows: runOnce(query.sql, query.parameters, true), changes: 0 };
      const statement = keptStatement(query.sql);
      if (capi.sqlite3_stmt_readonly(statement) === 0) throw new Error("A query may only read");
      return { rows: run(statement, query.parameters), changes: 0 };
    },

    export: () => capi.sqlite3_js_db_export(db),

    dispose() {
      if (disposed) return;
      disposed = true;
      for (const statement of kept.values()) statement.finalize();
      kept.clear();
      db.close();
    },
  };
}
