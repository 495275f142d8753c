// Test helpers: an in-memory store database and a store console that records what it prints.
import { onTestFinished } from "vitest";
import { createConsole, type StoreConsole } from "./console.ts";
import { getOrThrow } from "./result.ts";
import { createSqliteDriver } from "./sqlite-driver.ts";
import { createSqlite, type Sqlite } from "./sqlite.ts";

export type RecordingConsole = StoreConsole & { readonly lines: unknown[][] };

export function recordingConsole(enabled = false): RecordingConsole {
  const lines: unknown[][] = [];
  const record = (...args: unknown[]) => void lines.push(args);
  const target = new Proxy({} as Console, { get: () => record });
  return Object.assign(createConsole({ enableLogging: enabled }, target), { lines });
}

/** A fresh in-memory database, closed when the test ends. */
export async function memorySqlite(console: StoreConsole = recordingConsole()): Promise<Sqlite> {
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver, console })("Test", { memory: true }));
  onTestFinished(() => sqlite.dispose());
  return sqlite;
}
