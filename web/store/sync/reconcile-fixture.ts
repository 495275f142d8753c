// A device's client storage on an in-memory store database, seeded with
// changes under chosen timestamps, for the reconciliation tests.
import type { DbChange, DbSchema } from "../core/changes.ts";
import { createId, type Id } from "../core/id.ts";
import { createRandomBytes } from "../core/random.ts";
import { getOrThrow } from "../core/result.ts";
import type { Sqlite } from "../core/sqlite.ts";
import { createTime } from "../core/time.ts";
import { appOwner, appSchema, storeDatabase } from "./apply-fixture.ts";
import { applyChangesToDb, timestampIndexWrites } from "./apply.ts";
import { createClientStorage, type ClientStorage } from "./client-storage.ts";
import { createClock } from "./clock.ts";
import { createSymmetricCrypto } from "./crypto.ts";
import type { SyncError } from "./errors.ts";
import type { ChangeMessage } from "./outbox.ts";
import { ownerIdToOwnerIdBytes, type AppOwner } from "./owner.ts";
import { createTimestamp, timestampToBytes, type Counter, type Millis, type NodeId, type Timestamp } from "./timestamp.ts";
import type { SyncOwner } from "./transport.ts";

export const randomBytes = createRandomBytes();
export const symmetricCrypto = createSymmetricCrypto({ randomBytes });
export const ownerBytes = ownerIdToOwnerIdBytes(appOwner.id);

/** The i-th timestamp of a node: 3 ms apart, counters 0 to 2, all far in the past. */
export const nth = (i: number, node = 1): Timestamp =>
  createTimestamp({
    millis: (1_700_000_000_000 + i * 3) as Millis,
    counter: (i % 3) as Counter,
    nodeId: node.toString(16).padStart(16, "0") as NodeId,
  });

export const nthBytes = (i: number, node = 1) => timestampToBytes(nth(i, node));

// Seeded devices of one test share their rows' ids, so equal sets hold equal rows.
const seedIds: Id[] = [];
const seedId = (i: number): Id => (seedIds[i] ??= createId());

export const recipeChange = (timestamp: Timestamp, title: string, id: Id = createId()): ChangeMessage => ({
  timestamp,
  change: { table: "recipes", id, values: { title } as unknown as DbChange["values"], isInsert: true, isDelete: null },
});

export interface Device {
  readonly sqlite: Sqlite;
  readonly storage: ClientStorage;
  readonly errors: SyncError[];
  /** How often received data was stored. */
  readonly received: () => number;
  /** Writes changes as the change application does, with their index entries. */
  readonly seed: (messages: readonly ChangeMessage[]) => void;
  /** Whether the owner counts as in use; without it nothing is written or read. */
  inUse: boolean;
}

export async function device(
  options: { readonly owner?: SyncOwner; readonly schema?: DbSchema; readonly count?: number; readonly node?: number } = {},
): Promise<Device> {
  const schema = options.schema ?? appSchema;
  const owner = options.owner ?? (appOwner as AppOwner);
  const sqlite = await storeDatabase(schema);
  const errors: SyncError[] = [];
  let received = 0;
  const state = { inUse: true };
  const storage = createClientStorage({
    sqlite,
    random: { next: Math.random },
    symmetricCrypto,
    time: createTime(),
    timestampConfig: {},
    clock: createClock({ sqlite, randomBytes })(createTimestamp({ nodeId: "00000000000000ff" as NodeId })),
    dbSchema: schema,
    getSyncOwner: (id) => (state.inUse && id === owner.id ? owner : undefined),
    onError: (error) => void errors.push(error),
    onReceive: () => void received++,
  });
  const apply = applyChangesToDb({ sqlite, dbSchema: schema, timestampIndex: timestampIndexWrites({ sqlite }, storage) });
  const seed = (messages: readonly ChangeMessage[]) => getOrThrow(sqlite.transaction(() => apply(owner.id, messages)));
  if (options.count !== undefined)
    seed(Array.from({ length: options.count }, (_, i) => recipeChange(nth(i, options.node), `recipe ${i}`, seedId(i))));
  return Object.assign(state, { sqlite, storage, errors, received: () => received, seed }) as Device;
}
