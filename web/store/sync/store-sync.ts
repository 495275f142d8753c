// The sync that the store worker runs: local changes are written last writer
// wins with history, quarantine and timestamp index, and leave for the relay
// port only once their transaction has committed.
import type { SyncPort } from "../engine/db-worker.ts";
import { applyChanges, applyQuarantinedValues, timestampIndexWrites } from "./apply.ts";
import { ok } from "../engine/result.ts";
import { createTimestampStorage, createTimestampStorageTables } from "./timestamp-storage.ts";
import { createOfflineRelayPort, createWorkerSync, type RelayPort } from "./worker-sync.ts";

/** `relay` is where committed changes go; without one they stay on the device. */
export const createStoreSyncPort = (relay?: RelayPort): SyncPort => ({
  createTimestampStorageTables,
  applyQuarantinedValues: (deps) => applyQuarantinedValues(deps)(),
  createSync: (deps, config) => {
    const storage = createTimestampStorage({ sqlite: deps.sqlite, random: deps.random }, { onStorageError: config.onError });
    const apply = applyChanges({
      sqlite: deps.sqlite,
      dbSchema: deps.dbSchema,
      timestampIndex: timestampIndexWrites(deps, storage),
      console: deps.console,
      clock: deps.clock,
      appOwnerId: config.appOwner.id,
      time: deps.time,
      timestampConfig: { maxDrift: config.maxDrift },
    });
    return ok(
      createWorkerSync(
        { sqlite: deps.sqlite, console: deps.console, relay: relay ?? createOfflineRelayPort(deps), applyLocalChanges: apply },
        { transports: config.transports },
      ),
    );
  },
});
