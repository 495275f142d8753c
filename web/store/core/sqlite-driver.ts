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
export function loadSqlite(): Promise<Sqlite3> {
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

/** The store's pool for `name`, installed once per worker (the benchmark pages share it). */
export function installPool(sqlite3: Sqlite3, name: string): Promise<Pool> {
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

// Compiled statements kept per text; past this many the oldest is finalised
// and compiled again when it is next asked for.
const keptLimit = 1000;
// Page queries are kept compiled too, fewer of them: pages ask the same few
// again after every write.
const keptReadsLimit = 200;

// Built-in functions whose answer depends only on their arguments: a query that
// calls any other (random, the date and time of now, changes) may answer
// differently while its tables stay as they were.
const deterministicFunctions: ReadonlySet<string> = new Set(
  (
    "abs avg char coalesce concat concat_ws count format glob group_concat hex ifnull iif instr length like likely lower ltrim " +
    "max min nullif octet_length printf quote replace round rtrim sign string_agg substr substring sum total trim typeof " +
    "unhex unicode unlikely likelihood upper zeroblob json json_array json_array_length json_extract json_group_array " +
    "json_group_object json_object json_quote json_type json_valid jsonb ceil ceiling floor trunc mod pow power sqrt exp ln log log2 log10"
  ).split(" "),
);
// An OpenRead whose root page is in a register, not in the bytecode.
const rootPageInRegister = 0x10;

function driverFor(sqlite3: Sqlite3, db: Database): SqliteDriver {
  const { capi, wasm } = sqlite3;
  // Whether the build passes 64-bit integers (its statement objects ask the same).
  const bigInts = (wasm as unknown as { readonly bigIntEnabled?: boolean }).bigIntEnabled === true;
  const checkRc = (rc: number): void => void sqlite3.oo1.DB.checkRc(db, rc);
  const kept = new Map<string, Statement>();
  const keptReads = new Map<string, Statement>();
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

  const keep = (cache: Map<string, Statement>, limit: number, text: string, statement: Statement): Statement => {
    if (cache.size >= limit) {
      const [oldest, evicted] = cache.entries().next().value!;
      cache.delete(oldest);
      evicted.finalize();
    }
    cache.set(text, statement);
    return statement;
  };

  const keptStatement = (text: string): Statement => kept.get(text) ?? keep(kept, keptLimit, text, prepareOne(text));

  // Binds by position with the build's calls for each value's type, as its
  // statement objects do, without their per-value lookups; any other value or
  // count goes through the statement object, which reports the fault.
  const bind = (statement: Statement, parameters: readonly SqliteValue[]): void => {
    const pointer = statement.pointer!;
    if (parameters.length > statement.parameterCount) {
      statement.bind(parameters as SqliteValue[]);
      return;
    }
    for (let i = 0; i < parameters.length; i++) {
      const value = parameters[i];
      const index = i + 1;
      let rc: number;
      if (value === null) rc = capi.sqlite3_bind_null(pointer, index);
      else if (typeof value === "string") {
        const [text, length] = wasm.allocCString(value, true);
        rc = capi.sqlite3_bind_text(pointer, index, text, length, capi.SQLITE_WASM_DEALLOC);
      } else if (typeof value === "number") {
        if (value === (value | 0)) rc = capi.sqlite3_bind_int(pointer, index, value);
        else if (bigInts && Number.isInteger(value)) rc = capi.sqlite3_bind_int64(pointer, index, BigInt(value));
        else rc = capi.sqlite3_bind_double(pointer, index, value);
      } else if (value instanceof Uint8Array) {
        const blob = wasm.alloc(value.byteLength || 1);
        wasm.heap8u().set(value.byteLength > 0 ? value : [0], blob);
        rc = capi.sqlite3_bind_blob(pointer, index, blob, value.byteLength, capi.SQLITE_WASM_DEALLOC);
      } else {
        statement.bind(index, value as SqliteValue);
        continue;
      }
      if (rc !== 0) checkRc(rc);
    }
  };

  const run = (statement: Statement, parameters: readonly SqliteValue[]): SqliteRow[] => {
    try {
      if (parameters.length > 0) bind(statement, parameters);
      const rows: SqliteRow[] = [];
      // Rows are read whenever the statement has result columns, so that
      // `returning` clauses and selects that mention a mutation word keep them.
      const count = statement.columnCount;
      if (count === 0) statement.step();
      else {
        // Names once per run, not per row; a later name repeated wins, as before.
        const names: string[] = [];
        for (let i = 0; i < count; i++) names.push(capi.sqlite3_column_name(statement, i)!);
        while (statement.step()) {
          const row: Record<string, SqliteValue> = {};
          for (let i = 0; i < count; i++) row[names[i]!] = statement.get(i) as SqliteValue;
          rows.push(row);
        }
      }
      return rows;
    } finally {
      statement.reset(true);
    }
  };

  /** A page's query: one statement that only reads, kept compiled once checked. */
  const readStatement = (text: string, keepIt: boolean): Statement => {
    const known = keepIt ? kept.get(text) : keptReads.get(text);
    if (known !== undefined && capi.sqlite3_stmt_readonly(known) !== 0) return known;
    const statement = known ?? prepareOne(text);
    if (capi.sqlite3_stmt_readonly(statement) === 0) {
      if (known === undefined) statement.finalize();
      throw new Error("A query may only read");
    }
    return keepIt ? keep(kept, keptLimit, text, statement) : keep(keptReads, keptReadsLimit, text, statement);
  };

  // The tables each page query reads, found in its bytecode; kept while the schema stays.
  let tablesSchemaVersion = -1;
  let rootPages = new Map<number, string>();
  const tablesByText = new Map<string, readonly string[] | null>();

  const bytecodeTables = (text: string): readonly string[] | null => {
    const tables = new Set<string>();
    for (const op of run(keptStatement(`explain ${text}`), [])) {
      const opcode = op.opcode as string;
      if (opcode === "OpenRead" || opcode === "ReopenIdx") {
        if (op.p3 !== 0 || ((op.p5 as number) & rootPageInRegister) !== 0) return null;
        const table = rootPages.get(op.p2 as number);
        if (table === undefined) return null;
        tables.add(table);
      } else if (opcode === "VOpen" || opcode === "OpenWrite") return null;
      else if (opcode === "Function" || opcode === "PureFunc" || opcode.startsWith("Agg")) {
        const name = typeof op.p4 === "string" ? op.p4.slice(0, op.p4.indexOf("(")).toLowerCase() : "";
        if (!deterministicFunctions.has(name)) return null;
      }
    }
    return [...tables];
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
      return { rows: run(readStatement(query.sql, query.options?.prepare === true), query.parameters), changes: 0 };
    },

    tablesRead(text: string): readonly string[] | null {
      const version = Number(run(keptStatement("pragma schema_version;"), [])[0]?.schema_version);
      if (version !== tablesSchemaVersion) {
        tablesSchemaVersion = version;
        tablesByText.clear();
        rootPages = new Map([[1, "sqlite_schema"]]);
        for (const row of run(keptStatement(`select tbl_name, rootpage from sqlite_schema where rootpage > 0;`), []))
          rootPages.set(row.rootpage as number, row.tbl_name as string);
      }
      let tables = tablesByText.get(text);
      if (tables === undefined) {
        if (!readingStart.test(text)) return null;
        tables = bytecodeTables(text);
        if (tablesByText.size >= keptReadsLimit) tablesByText.clear();
        tablesByText.set(text, tables);
      }
      return tables;
    },

    export: () => capi.sqlite3_js_db_export(db),

    dispose() {
      if (disposed) return;
      disposed = true;
      for (const statement of [...kept.values(), ...keptReads.values()]) statement.finalize();
      kept.clear();
      keptReads.clear();
      db.close();
    },
  };
}
