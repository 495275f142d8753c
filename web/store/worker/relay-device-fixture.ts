// A whole device for Node suites and benches: the store worker's gate on an
// in-memory database with the real sync, talking to a relay over `ws`
// sockets that a test can cut off (partition) and let through again.
import WebSocket from "ws";
import type { DbChange, DbSchema } from "../core/changes.ts";
import { createConsole } from "../core/console.ts";
import { createId } from "../core/id.ts";
import { createRandomBytes } from "../core/random.ts";
import { getOrThrow } from "../core/result.ts";
import { createSqliteDriver } from "../core/sqlite-driver.ts";
import { createSqlite, type Sqlite, type SqliteDriver } from "../core/sqlite.ts";
import { createTime } from "../core/time.ts";
import type { Random } from "../sync/deps.ts";
import type { AppOwner } from "../sync/owner.ts";
import { ownerIdToOwnerIdBytes } from "../sync/owner.ts";
import type { MessageBudgets } from "../sync/reconcile.ts";
import { globalTimers } from "../sync/retry.ts";
import { createRelaySync, type ReconnectOptions } from "../sync/sync.ts";
import { createTimestampStorage, type Fingerprint } from "../sync/timestamp-storage.ts";
import type { WebSocketLike } from "../sync/websocket.ts";
import { fetchRelayTime } from "../sync/relay-time.ts";
import type { SyncStatus } from "../sync/sync-status.ts";
import { createStoreSyncPort } from "../sync/worker-sync.ts";
import { createStoreWorkerGate } from "./gate.ts";
import type { DbWorkerOutput } from "./messages.ts";

export interface RelayDevice {
  readonly owner: AppOwner;
  /** The store's database, read directly. */
  readonly sqlite: Sqlite;
  readonly mutate: (changes: readonly DbChange[]) => void;
  /** Everything the worker posted. */
  readonly out: readonly DbWorkerOutput[];
  /** Closes the device's sockets and refuses new ones until `heal`. */
  readonly partition: () => void;
  readonly heal: () => void;
  readonly isOpen: () => boolean;
  /** Sets the device's wall clock this many milliseconds ahead (negative: behind) of the real one. */
  readonly setClockOffset: (ms: number) => void;
  /** The sync status the worker last posted. */
  readonly status: () => SyncStatus | null;
  /** Sent and received since the last reset by the test. */
  readonly traffic: { messages: number; bytes: number; receivedMessages: number; receivedBytes: number };
  readonly index: () => { readonly size: number | null; readonly fingerprint: Fingerprint | null };
  readonly dispose: () => void;
}

export interface RelayDeviceOptions {
  readonly url: string;
  readonly schema: DbSchema;
  readonly owner: AppOwner;
  readonly budgets?: MessageBudgets;
  readonly retryOptions?: ReconnectOptions;
  readonly random?: Random;
  /** Milliseconds by which this device's clock runs ahead (or behind, when negative). */
  readonly clockOffsetMs?: number;
  /** Starts cut off from the relay, until `heal`. */
  readonly partitioned?: boolean;
  /** False: the relay's clock never answers, as with a relay that does not tell its time. */
  readonly relayClock?: boolean;
}

/** Traffic counters of a link. */
export interface Traffic {
  messages: number;
  bytes: number;
  receivedMessages: number;
  receivedBytes: number;
}

/**
 * A device's way to the relay over `ws` sockets, which a test can cut off
 * (partition, the relay's clock included) and let through again.
 */
export function createRelayLink(options: { readonly partitioned?: boolean } = {}) {
  let partitioned = options.partitioned ?? false;
  const sockets = new Set<WebSocket>();
  const traffic: Traffic = { messages: 0, bytes: 0, receivedMessages: 0, receivedBytes: 0 };
  const createSocket = (url: string): WebSocketLike => {
    if (partitioned) throw new Error("partitioned");
    const socket = new WebSocket(url);
    socket.binaryType = "arraybuffer";
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    // Messages reach the connection's handler through here, so that `hold` can keep them back.
    let onmessage: ((event: { readonly data: unknown }) => void) | null = null;
    Object.defineProperty(socket, "onmessage", { get: () => onmessage, set: (handler: typeof onmessage) => void (onmessage = handler), configurable: true });
    socket.on("message", (data: ArrayBuffer) => {
      traffic.receivedMessages++;
      traffic.receivedBytes += data.byteLength;
      const deliver = () => onmessage?.({ data });
      if (held !== null) held.push(deliver);
      else deliver();
    });
    const send = socket.send.bind(socket);
    const counted = (data: Uint8Array) => {
      traffic.messages++;
      traffic.bytes += data.length;
      send(data);
    };
    return Object.assign(socket, { send: counted }) as unknown as WebSocketLike;
  };
  let held: (() => void)[] | null = null;
  const terminate = () => {
    for (const socket of sockets) socket.terminate();
  };
  return {
    traffic,
    createSocket,
    fetchRelayTime: (url: string, signal: AbortSignal) => (partitioned ? Promise.resolve(null) : fetchRelayTime(url, signal)),
    partition: () => {
      partitioned = true;
      terminate();
    },
    heal: () => {
      partitioned = false;
    },
    isOpen: () => [...sockets].some((socket) => socket.readyState === WebSocket.OPEN),
    terminate,
    /** Keeps what the relay sends from the device until `release`, as if it were still on its way. */
    hold: () => {
      held ??= [];
    },
    release: () => {
      const queued = held ?? [];
      held = null;
      for (const deliver of queued) deliver();
    },
  };
}

export async function startRelayDevice(options: RelayDeviceOptions): Promise<RelayDevice> {
  let driver: SqliteDriver | null = null;
  const link = createRelayLink(options.partitioned === undefined ? {} : { partitioned: options.partitioned });
  const out: DbWorkerOutput[] = [];
  let clockOffset = options.clockOffsetMs ?? 0;
  const gate = createStoreWorkerGate({
    console: createConsole(),
    createSqliteDriver: async (name, driverOptions) => (driver = await createSqliteDriver(name, driverOptions)),
    randomBytes: createRandomBytes(),
    time: createTime(() => Date.now() + clockOffset),
    random: options.random ?? { next: Math.random },
    sync: createStoreSyncPort(
      createRelaySync({
        createSocket: link.createSocket,
        timers: globalTimers,
        fetchRelayTime: options.relayClock === false ? async () => null : link.fetchRelayTime,
        ...(options.budgets === undefined ? {} : { budgets: options.budgets }),
        ...(options.retryOptions === undefined ? {} : { retryOptions: options.retryOptions }),
      }),
    ),
  });
  const started = new Promise<void>((resolve, reject) => {
    gate.onMessage((message) => {
      out.push(message);
      if (message.type === "onGetAppOwner") resolve();
      if (message.type === "onError" && driver === null) reject(new Error(JSON.stringify(message.error)));
    });
  });
  gate.postMessage({
    type: "init",
    config: { name: "Device", transports: [{ type: "WebSocket", url: options.url }], maxDrift: 300_000, enableLogging: false, inMemory: true, externalAppOwner: options.owner },
    dbSchema: options.schema,
  });
  gate.postMessage({ type: "getAppOwner" });
  await started;
  const opened = driver as SqliteDriver | null;
  if (opened === null) throw new Error("the worker opened no database");
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver: async () => opened, console: createConsole() })("Device"));
  const index = createTimestampStorage({ sqlite, random: { next: Math.random } }, { onStorageError: () => undefined });
  const ownerBytes = ownerIdToOwnerIdBytes(options.owner.id);
  const tabId = createId();
  return {
    owner: options.owner,
    sqlite,
    out,
    traffic: link.traffic,
    mutate: (changes) => gate.postMessage({ type: "mutate", tabId, changes, onCompleteIds: [], subscribedQueries: [] }),
    partition: link.partition,
    heal: link.heal,
    isOpen: link.isOpen,
    setClockOffset: (ms) => {
      clockOffset = ms;
    },
    status: () => {
      for (let i = out.length - 1; i >= 0; i--) {
        const message = out[i]!;
        if (message.type === "onSyncStatus") return message.status;
      }
      return null;
    },
    index: () => {
      const size = index.getSize(ownerBytes);
      return { size, fingerprint: size === null ? null : index.fingerprint(ownerBytes, 0, size) };
    },
    dispose: () => {
      gate.postMessage({ type: "reset", requestId: createId(), reload: false });
      link.terminate();
      opened.dispose();
    },
  };
}
