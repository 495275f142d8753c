// A database driver opened ahead of "init", for the store the starting page
// named: the worker's first ask for that store takes it, so opening the file
// overlaps the page's loading instead of following it.
import type { CreateSqliteDriver, SqliteDriver, SqliteQuery } from "../core/sqlite.ts";

// SQLite reads a file's whole schema at its first statement: tens of
// milliseconds for the app's tables, spent here while the page still loads.
const readSchema: SqliteQuery = { sql: "select count(*) from sqlite_schema", parameters: [] };

export type PreparedDrivers = {
  /** Starts opening `name`; does nothing once a driver has been asked for or another is being prepared. */
  readonly prepare: (name: string) => void;
  readonly create: CreateSqliteDriver;
};

export function preparedDrivers(create: CreateSqliteDriver): PreparedDrivers {
  let prepared: { readonly name: string; readonly driver: Promise<SqliteDriver> } | null = null;
  let asked = false;
  return {
    prepare: (name) => {
      if (asked || prepared !== null) return;
      const driver = create(name).then((opened) => {
        try {
          opened.exec(readSchema, false);
        } catch {
          // The store's own open meets the same fault and reports it.
        }
        return opened;
      });
      // Its failure is heard by whoever takes it.
      driver.catch(() => undefined);
      prepared = { name, driver };
    },
    create: async (name, options = {}) => {
      asked = true;
      const kept = prepared;
      prepared = null;
      if (kept !== null) {
        if (kept.name === name && options.memory !== true && options.encryptionKey === undefined) return kept.driver;
        // Another store, or one in memory: the prepared file is let go before anything else opens.
        await kept.driver.then(
          (driver) => driver.dispose(),
          () => undefined,
        );
      }
      return create(name, options);
    },
  };
}
