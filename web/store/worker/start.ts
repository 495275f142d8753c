// The worker's start: the database opened and the sync started in one transaction.

import type { DbSchema } from "../core/changes.ts";
import { ok, type Result } from "../core/result.ts";
import type { CreateSqliteDriver } from "../core/sqlite.ts";
import { createClock } from "../sync/clock.ts";
import { createAppOwner } from "../sync/owner.ts";
import type { StoreSync } from "../sync/port.ts";
import { bytesToTimestamp, createInitialTimestamp, timestampToBytes } from "../sync/timestamp.ts";
import type { StoreWorkerContext, StoreWorkerDeps } from "./context.ts";
import type { DbWorkerConfig, DbWorkerError, DbWorkerOutput } from "./messages.ts";
import { openDatabase } from "./store-tables.ts";

/** Opens the database and starts the sync, all in one transaction. */
export const startStoreWorker = async (
  deps: StoreWorkerDeps,
  config: DbWorkerConfig,
  dbSchema: DbSchema,
  post: (message: DbWorkerOutput) => void,
): Promise<Result<StoreWorkerContext, DbWorkerError>> => {
  const started = await openDatabase({
    console: deps.console,
    createSqliteDriver: deps.createSqliteDriver,
    createAppOwner: () => createAppOwner(deps.randomBytes.create(32)),
    createClockBytes: () => timestampToBytes(createInitialTimestamp(deps)),
    createTimestampStorageTables: deps.sync.createTimestampStorageTables,
  })(
    {
      name: config.name,
      enableLogging: config.enableLogging,
      ...(config.inMemory === undefined ? {} : { inMemory: config.inMemory }),
      ...(config.encryptionKey === undefined ? {} : { encryptionKey: config.encryptionKey }),
      ...(config.externalAppOwner === undefined ? {} : { externalAppOwner: config.externalAppOwner }),
    },
    dbSchema,
    ({ sqlite, appOwner, clock }): Result<StoreSync, DbWorkerError> => {
      const sync = deps.sync.createSync(
        { ...deps, sqlite, clock: createClock({ sqlite, randomBytes: deps.randomBytes })(bytesToTimestamp(clock)), dbSchema },
        {
          appOwner,
          transports: config.transports,
          maxDrift: config.maxDrift,
          onError: (error) => post({ type: "onError", error }),
          onReceive: () => post({ type: "refreshQueries" }),
          onStatus: (status) => post({ type: "onSyncStatus", status }),
        },
      );
      if (!sync.ok) return sync;
      const quarantined = deps.sync.applyQuarantinedValues({ sqlite, dbSchema });
      if (!quarantined.ok) {
        sync.value.dispose();
        return quarantined;
      }
      sync.value.useOwner(true, appOwner);
      return sync;
    },
  );
  if (!started.ok) return started;
  const { opened, value: sync } = started.value;
  return ok({ deps, sqlite: opened.sqlite, appOwner: opened.appOwner, sync, lastRows: new Map(), post, wasReset: false });
};

/**
 * Opening again while the database's file handles are still held, as when the
 * page that ran the previous worker has only just gone away.
 */
export const retryOpening =
  (
    create: CreateSqliteDriver,
    options: { readonly delays: readonly number[]; readonly isBusy: (thrown: unknown) => boolean; readonly wait?: (ms: number) => Promise<void> },
  ): CreateSqliteDriver =>
  async (name, driverOptions) => {
    const wait = options.wait ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
    for (let attempt = 0; ; attempt++) {
      try {
        return await create(name, driverOptions);
      } catch (thrown) {
        const delay = options.delays[attempt];
        if (delay === undefined || !options.isBusy(thrown)) throw thrown;
        await wait(delay);
      }
    }
  };
