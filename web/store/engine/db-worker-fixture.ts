// A sync port that writes every column of a change straight into its row:
// enough to watch the worker's transactions, patches and answers.
import { createOfflineRelayPort, createWorkerSync } from "../sync/worker-sync.ts";
import type { SyncPort } from "./db-worker.ts";
import { ok } from "./result.ts";
import { execAll } from "./schema.ts";
import { sql } from "./sql.ts";

export const directSync: SyncPort = {
  createTimestampStorageTables: () => ok(),
  applyQuarantinedValues: () => ok(),
  createSync: (deps, { appOwner, transports }) =>
    ok(
      createWorkerSync(
        {
          sqlite: deps.sqlite,
          console: deps.console,
          relay: createOfflineRelayPort(deps),
          applyLocalChanges: (changes) =>
            execAll(
              deps.sqlite,
              changes.flatMap((change) =>
                Object.entries(change.values).map(
                  ([column, value]) =>
                    sql`insert into ${sql.identifier(change.table)} ("ownerId", "id", ${sql.identifier(column)}) values (${change.ownerId ?? appOwner.id}, ${change.id}, ${value}) on conflict ("ownerId", "id") do update set ${sql.identifier(column)} = ${value};`,
                ),
              ),
            ),
        },
        { transports },
      ),
    ),
};
