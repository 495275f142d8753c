// Writes the fresh device's changes with `applyChangesToDb` on a database of
// its own in the origin-private file system, for the benchmark's baseline.
import { createConsole } from "../store/core/console.ts";
import { getOrThrow } from "../store/core/result.ts";
import { createSqliteDriver } from "../store/core/sqlite-driver.ts";
import { createSqlite } from "../store/core/sqlite.ts";
import { timeApplyChangesToDb } from "./fresh-device-rows.ts";
import { answerRequests } from "./worker-call.ts";

answerRequests(async (request) => {
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver, console: createConsole() })("FreshDeviceBaseline", { memory: false }));
  try {
    return timeApplyChangesToDb(sqlite, Number(request.changes));
  } finally {
    sqlite.dispose();
  }
});
