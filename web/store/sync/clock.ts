// The store's one clock: held in memory while the worker runs and written to
// the config row after every batch that advanced it.

import type { SqliteDep } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import type { SqliteError } from "../core/errors.ts";
import { ok, type Result } from "../core/result.ts";
import type { RandomBytesDep } from "./deps.ts";
import { createInitialTimestamp, timestampToBytes, type Timestamp } from "./timestamp.ts";

export interface Clock {
  readonly get: () => Timestamp;
  /** Writes the timestamp into the config row; it becomes current only once written. */
  readonly save: (timestamp: Timestamp) => Result<void, SqliteError>;
  /** Makes `timestamp` current again without writing: for a transaction that saved and then rolled back. */
  readonly revert: (timestamp: Timestamp) => void;
}

export const createClock =
  (deps: SqliteDep & RandomBytesDep) =>
  (initial: Timestamp = createInitialTimestamp(deps)): Clock => {
    let current = initial;
    return {
      get: () => current,
      save: (timestamp) => {
        const written = deps.sqlite.exec(sql.prepared`update quenli_config set "clock" = ${timestampToBytes(timestamp)};`);
        if (!written.ok) return written;
        current = timestamp;
        return ok();
      },
      revert: (timestamp) => {
        current = timestamp;
      },
    };
  };
