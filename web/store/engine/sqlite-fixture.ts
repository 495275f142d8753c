// Test helpers: an in-memory store database and a console that records what it prints.
import { onTestFinished } from "vitest";
import { getOrThrow } from "./result.ts";
import { createSqliteDriver } from "./sqlite-driver.ts";
import { createSqlite, type Sqlite, type StoreConsole } from "./sqlite.ts";

export type RecordingConsole = StoreConsole & { readonly lines: unknown[][] };

export function recordingConsole(enabled = false): RecordingConsole {
  const lines: unknown[][] = [];
  const record = function (this: RecordingConsole, ...args: unknown[]) {
    if (this.enabled) lines.push(args);
  };
  return {
    enabled,
    lines,
    log: record,
    warn: record,
    error: (...args: unknown[]) => lines.push(args),
  };
}

/** A fresh in-memory database, closed when the test ends. */
export async function memorySqlite(console: StoreConsole = recordingConsole()): Promise<Sqlite> {
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver, console })("Test", { memory: true }));
  onTestFinished(() => sqlite.dispose());
  return sqlite;
}
