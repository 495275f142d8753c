// SQLite's WebAssembly build, on the origin-private file system through its pool
// of synchronous access handles, or in memory.
import sqlite3InitModule from "@sqlite.org/sqlite-wasm";
import { SimpleName, type SqliteValue } from "./columns.ts";
import { startedSqliteWasm } from "./sqlite-wasm.ts";
import type { CreateSqliteDriver, SqliteDriver, SqliteDriverOptions, SqliteExecResult, SqliteQuery, SqliteRow } from "./sqlite.ts";

type Sqlite3 = Awaited<ReturnType<typeof sqlite3InitModule>>;
type Database = InstanceType<Sqlite3["oo1"]["DB"]>;
type Statement = ReturnType<Database["prepare"]>;
type Pool = Awaited<ReturnType<Sqlite3["installOpfsSAHPoolVfs"]>>;

export const databaseFileName = "quenli1.db";
export const poolCapacity = 6;
// Room for the pages of one large write, in KiB.
const cacheKib = 32 * 1024;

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
    const started = startedSqliteWasm();
    return started === undefined ? sqlite3InitModule() : started.then(initFromModule, () => sqlite3InitModule());
  })();
  return loaded;
}

// The build's own loader with a module compiled beforehand: Emscripten's
// instantiation hook, which cannot report a failure itself, rejects this promise.
type InitFromModule = (options: {
  readonly instantiateWasm: (imports: WebAssembly.Imports, receive: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void) => object;
}) => Promise<Sqlite3>;

const initFromModule = (module: WebAssembly.Module): Promise<Sqlite3> =>
  new Promise<Sqlite3>((resolve, reject) => {
    (sqlite3InitModule as unknown as InitFromModule)({
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), reject);
        return {};
      },
    }).then(resolve, reject);
  });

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
    useWriteAheadLog(db);
  }
  // SQLite's default page cache (2 MB) fills during a large write, and each
  // spill writes and syncs pages that the commit then writes again.
  db.exec(`pragma cache_size = -${cacheKib};`);
  return driverFor(sqlite3, db, options.memory !== true);
};

// The pool has no shared memory, so the log's index lives in the connection's
// own memory, which exclusive locking allows; the pool's handles are the
// worker's alone anyway. A commit then appends its pages to the log and
// flushes it once, where the rollback journal copied each page first and
// flushed both files several times. A file written with the rollback journal
// turns into this form at its first write and keeps its data.
function useWriteAheadLog(db: Database): void {
  db.exec(`pragma locking_mode = exclusive; pragma wal_autocheckpoint = ${checkpointPages};`);
  const mode = db.selectValue("pragma journal_mode = wal;");
  if (mode !== "wal") throw new Error(`The database could not use its write-ahead log (journal mode ${String(mode)})`);
}

// The log is copied into the database once the writes have paused; a long run
// of writes without a pause copies it itself past this many pages (16 MB).
const checkpointPages = 4000;
const checkpointAfterMs = 1000;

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
/** The build's exported functions the hot path calls; pointers are plain numbers. */
interface Exports {
  sqlite3_bind_parameter_count(statement: number): number;
  sqlite3_bind_null(statement: number, index: number): number;
  sqlite3_bind_int(statement: number, index: number, value: number): number;
  sqlite3_bind_int64(statement: number, index: number, value: bigint): number;
  sqlite3_bind_double(statement: number, index: number, value: number): number;
  sqlite3_bind_text(statement: number, index: number, text: number, length: number, destructor: number): number;
  sqlite3_bind_blob(statement: number, index: number, blob: number, length: number, destructor: number): number;
  sqlite3_step(statement: number): number;
  sqlite3_reset(statement: number): number;
  sqlite3_clear_bindings(statement: number): number;
  sqlite3_changes(db: number): number;
  sqlite3_get_autocommit(db: number): number;
  sqlite3_column_count(statement: number): number;
  sqlite3_column_name(statement: number, i: number): number;
  sqlite3_column_type(statement: number, i: number): number;
  sqlite3_column_int64(statement: number, i: number): bigint;
  sqlite3_column_double(statement: number, i: number): number;
  sqlite3_column_text(statement: number, i: number): number;
  sqlite3_column_bytes(statement: number, i: number): number;
  sqlite3_column_blob(statement: number, i: number): number;
}

const minSafe = BigInt(Number.MIN_SAFE_INTEGER);
const maxSafe = BigInt(Number.MAX_SAFE_INTEGER);

// An OpenRead whose root page is in a register, not in the bytecode.
const rootPageInRegister = 0x10;

function driverFor(sqlite3: Sqlite3, db: Database, logged: boolean): SqliteDriver {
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

  // The hot path calls the build's exported functions directly: they take and
  // give plain numbers, where each wrapped call converts its arguments (about
  // five times the cost of the call). Texts and blobs go in through the build's
  // own allocation helpers, as its statement objects put them; values come out
  // as those objects read them.
  const x = wasm.exports as unknown as Exports;
  const dbPointer = db.pointer!;

  // A page's write then never waits for the copy. It runs once a whole pause
  // has passed without writes, never inside a transaction; a copy that fails
  // is left to the next one.
  let writes = 0;
  let checkpointTimer: ReturnType<typeof setTimeout> | undefined;
  const checkpointAfterPause = (seen: number): void => {
    checkpointTimer = setTimeout(() => {
      if (disposed) return;
      if (writes !== seen || x.sqlite3_get_autocommit(dbPointer) === 0) {
        checkpointAfterPause(writes);
        return;
      }
      checkpointTimer = undefined;
      try {
        db.exec("pragma wal_checkpoint(passive);");
      } catch {
        // The log stays whole, and the next copy takes it.
      }
    }, checkpointAfterMs);
  };
  const wrote = (): void => {
    writes++;
    if (checkpointTimer === undefined) checkpointAfterPause(writes);
  };

  // A short text is encoded straight into the build's memory, in room for its
  // longest UTF-8 form: the build's own helper encodes it into a new array first
  // and copies that, four times the cost. The bytes are the same encoder's.
  const encoder = new TextEncoder();
  const directTextLength = 4096;
  const bindText = (pointer: number, index: number, value: string): number => {
    if (value.length > directTextLength) {
      const [text, length] = wasm.allocCString(value, true);
      return x.sqlite3_bind_text(pointer, index, text, length, capi.SQLITE_WASM_DEALLOC);
    }
    const room = value.length * 3 + 1;
    const text = wasm.alloc(room);
    const heap = wasm.heap8u();
    // Ids, names and most values are ASCII: copied by hand, they skip the
    // encoder's call, which costs more than the copy for short texts.
    let i = 0;
    for (; i < value.length; i++) {
      const code = value.charCodeAt(i);
      if (code >= 0x80) break;
      heap[text + i] = code;
    }
    const written = i === value.length ? i : i + encoder.encodeInto(value.slice(i), heap.subarray(text + i, text + room)).written;
    return x.sqlite3_bind_text(pointer, index, text, written, capi.SQLITE_WASM_DEALLOC);
  };

  // Binds by position for each value's type, as the statement objects do; any
  // other value or count goes through the statement object, which reports the fault.
  const bind = (statement: Statement, pointer: number, parameters: readonly SqliteValue[]): void => {
    if (parameters.length > x.sqlite3_bind_parameter_count(pointer)) {
      statement.bind(parameters as SqliteValue[]);
      return;
    }
    for (let i = 0; i < parameters.length; i++) {
      const value = parameters[i];
      const index = i + 1;
      let rc: number;
      if (value === null) rc = x.sqlite3_bind_null(pointer, index);
      else if (typeof value === "string") rc = bindText(pointer, index, value);
      else if (typeof value === "number") {
        if (value === (value | 0)) rc = x.sqlite3_bind_int(pointer, index, value);
        else if (bigInts && Number.isInteger(value)) rc = x.sqlite3_bind_int64(pointer, index, BigInt(value));
        else rc = x.sqlite3_bind_double(pointer, index, value);
      } else if (value instanceof Uint8Array) {
        const blob = wasm.alloc(value.byteLength || 1);
        wasm.heap8u().set(value.byteLength > 0 ? value : [0], blob);
        rc = x.sqlite3_bind_blob(pointer, index, blob, value.byteLength, capi.SQLITE_WASM_DEALLOC);
      } else {
        statement.bind(index, value as SqliteValue);
        continue;
      }
      if (rc !== 0) checkRc(rc);
    }
  };

  // A short ASCII text is read by hand: the build's reader finds its end and
  // calls the decoder, several times the cost for the texts of a page's rows.
  // Anything else, and a text holding a NUL (where that reader stops), goes
  // through the build's reader.
  const shortText = 64;
  const columnText = (pointer: number, i: number): SqliteValue => {
    const start = x.sqlite3_column_text(pointer, i);
    const length = x.sqlite3_column_bytes(pointer, i);
    if (start !== 0 && length <= shortText) {
      const bytes = wasm.heap8u().subarray(start, start + length);
      let k = 0;
      while (k < length && bytes[k]! !== 0 && bytes[k]! < 0x80) k++;
      if (k === length) return String.fromCharCode.apply(null, bytes as unknown as number[]);
    }
    return wasm.cstrToJs(start);
  };

  /** The value of a column of the current row, as the statement objects read it. */
  const columnValue = (pointer: number, i: number): SqliteValue => {
    switch (x.sqlite3_column_type(pointer, i)) {
      case capi.SQLITE_NULL:
        return null;
      case capi.SQLITE_INTEGER: {
        if (!bigInts) return x.sqlite3_column_double(pointer, i);
        const n = x.sqlite3_column_int64(pointer, i);
        // A value past the exact range stays a bigint, as the statement objects give it.
        return (n >= minSafe && n <= maxSafe ? Number(n) : n) as SqliteValue;
      }
      case capi.SQLITE_FLOAT:
        return x.sqlite3_column_double(pointer, i);
      case capi.SQLITE_TEXT:
        return columnText(pointer, i);
      default: {
        const length = x.sqlite3_column_bytes(pointer, i);
        const blob = new Uint8Array(length);
        if (length > 0) {
          const start = x.sqlite3_column_blob(pointer, i);
          blob.set(wasm.heap8u().subarray(start, start + length));
        }
        return blob;
      }
    }
  };

  /** One step; a failure is reported and thrown as the statement objects do it. */
  const step = (pointer: number): boolean => {
    const rc = x.sqlite3_step(pointer);
    if (rc === capi.SQLITE_ROW) return true;
    if (rc === capi.SQLITE_DONE) return false;
    sqlite3.config.warn("sqlite3_step() rc=", rc, capi.sqlite3_js_rc_str(rc), "SQL =", capi.sqlite3_sql(pointer));
    checkRc(rc);
    return false;
  };

  const run = (statement: Statement, parameters: readonly SqliteValue[]): SqliteRow[] => {
    const pointer = statement.pointer!;
    try {
      if (parameters.length > 0) bind(statement, pointer, parameters);
      const rows: SqliteRow[] = [];
      // Rows are read whenever the statement has result columns, so that
      // `returning` clauses and selects that mention a mutation word keep them.
      const count = x.sqlite3_column_count(pointer);
      if (count === 0) step(pointer);
      else {
        // Names once per run, not per row; a later name repeated wins, as before.
        const names: string[] = [];
        for (let i = 0; i < count; i++) names.push(String(wasm.cstrToJs(x.sqlite3_column_name(pointer, i))));
        while (step(pointer)) {
          const row: Record<string, SqliteValue> = {};
          for (let i = 0; i < count; i++) row[names[i]!] = columnValue(pointer, i);
          rows.push(row);
        }
      }
      return rows;
    } finally {
      // As the statement object's reset: a failed step fails the reset too, with the same error.
      x.sqlite3_clear_bindings(pointer);
      const rc = x.sqlite3_reset(pointer);
      if (rc !== 0) checkRc(rc);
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
      if (logged && isMutation) wrote();
      if (query.options?.prepare === true) {
        const rows = run(keptStatement(query.sql), query.parameters);
        return { rows, changes: isMutation ? x.sqlite3_changes(dbPointer) : 0 };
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

    export: () => {
      const image = capi.sqlite3_js_db_export(db);
      // The log's pages are in the image already; marked for the rollback
      // journal, it opens anywhere without a log beside it, as before.
      if (image.byteLength > 19) image.set([1, 1], 18);
      return image;
    },

    dispose() {
      if (disposed) return;
      disposed = true;
      clearTimeout(checkpointTimer);
      for (const statement of [...kept.values(), ...keptReads.values()]) statement.finalize();
      kept.clear();
      keptReads.clear();
      db.close();
    },
  };
}
