// Runs the change-application benchmark on the store's database file in the
// origin-private file system (or in memory when asked).
import { createConsole } from "../store/core/console.ts";
import { getOrThrow } from "../store/core/result.ts";
import { createSqliteDriver } from "../store/core/sqlite-driver.ts";
import { createSqlite } from "../store/core/sqlite.ts";
import { runApplyBench } from "./sync-apply-bench-run.ts";
import { answerRequests } from "./worker-call.ts";

answerRequests(async (request) => {
  const sqlite = getOrThrow(
    await createSqlite({ createSqliteDriver, console: createConsole() })("ApplyBench", { memory: request.memory === true }),
  );
  try {
    return runApplyBench(sqlite, Number(request.changes), Number(request.runs));
  } finally {
    sqlite.dispose();
  }
});
