// The relay side of the worker's sync: one shared connection per transport,
// a subscription of every owner on every (re)connection, answers to the
// relay's reconciliation ranges, and committed local changes sent at once to
// every open connection of their owner.

import type { DbSchema } from "../core/changes.ts";
import type { StoreConsole } from "../core/console.ts";
import { createTransferableError } from "../core/errors.ts";
import type { OwnerId } from "../core/id.ts";
import type { RandomBytes } from "../core/random.ts";
import { ok, type Result } from "../core/result.ts";
import type { Sqlite } from "../core/sqlite.ts";
import type { Time } from "../core/time.ts";
import { createClientStorage } from "./client-storage.ts";
import type { Clock } from "./clock.ts";
import { createSymmetricCrypto, type SymmetricCrypto } from "./crypto.ts";
import type { Random } from "./deps.ts";
import type { SyncError } from "./errors.ts";
import { ownerIdToOwnerIdBytes } from "./owner.ts";
import { SubscriptionFlag } from "./protocol.ts";
import {
  createChangesMessage,
  createSubscribeMessage,
  createUnsubscribeMessage,
  defaultBudgets,
  handleRelayMessage,
  type MessageBudgets,
} from "./reconcile.ts";
import type { RetryOptions, Timers } from "./retry.ts";
import { createSharedResources } from "./shared-resources.ts";
import type { TimestampConfig } from "./timestamp.ts";
import { redactTransport, redactUrl, transportKey, type SyncOwner, type Transport } from "./transport.ts";
import { createWebSocket, type CreateSocket, type WebSocketConnection } from "./websocket.ts";
import type { CreateRelayPort, RelayPort } from "./worker-sync.ts";

export interface SyncDeps {
  readonly sqlite: Sqlite;
  readonly console: StoreConsole;
  readonly createSocket: CreateSocket;
  readonly timers: Timers;
  /** Reconnection delays and index levels. */
  readonly random: Random;
  readonly randomBytes: RandomBytes;
  readonly time: Pick<Time, "now">;
  readonly clock: Clock;
  readonly symmetricCrypto: SymmetricCrypto;
  readonly timestampConfig: TimestampConfig;
  readonly dbSchema: DbSchema;
}

export interface SyncConfig {
  readonly transports: readonly Transport[];
  readonly onError: (error: SyncError) => void;
  /** Data from the relay was stored. */
  readonly onReceive: () => void;
  /** How long a connection no owner uses stays open. */
  readonly disposalDelayMs?: number;
  readonly budgets?: MessageBudgets;
  readonly retryOptions?: ReconnectOptions;
}

/** The back-off of reconnections; tests shorten it. */
export type ReconnectOptions = Pick<RetryOptions<unknown>, "initialDelay" | "maxDelay" | "factor" | "jitter">;

const redactKey = (key: string): string => redactUrl(key);

export const createSync =
  (deps: SyncDeps) =>
  (config: SyncConfig): Result<RelayPort, SyncError> => {
    const { console } = deps;
    const budgets = config.budgets ?? defaultBudgets;
    let disposed = false;

    // Filled right below: the storage asks the connections which owners are in use.
    let transports: ReturnType<typeof createTransports>;
    const getSyncOwner = (ownerId: OwnerId): SyncOwner | undefined => transports.getConsumer(ownerId);

    const storage = createClientStorage({
      ...deps,
      getSyncOwner,
      onError: config.onError,
      onReceive: config.onReceive,
    });
    const subscribe = createSubscribeMessage({ storage, budgets });
    const changesMessage = createChangesMessage({ ...deps, budgets });
    const handle = handleRelayMessage({ storage });

    const send = (connection: WebSocketConnection, key: string, message: Uint8Array) => {
      console.log("[sync]", "send", { transportKey: redactKey(key), length: message.length });
      // A connection that is not open drops it; the next subscription reconciles.
      connection.send(message);
    };

    const sendSubscribe = (connection: WebSocketConnection, key: string, ownerId: OwnerId) => {
      const message = subscribe(ownerIdToOwnerIdBytes(ownerId), SubscriptionFlag.Subscribe);
      if (message !== null) send(connection, key, message);
    };

    const onMessage = (connection: WebSocketConnection, key: string, data: Uint8Array) => {
      if (disposed || transports.getResource(key) !== connection) return;
      console.log("[sync]", "onMessage", { transportKey: redactKey(key), length: data.length });
      handle(data, {
        getWriteKey: (ownerId) => getSyncOwner(ownerId)?.writeKey,
        rangesMaxSize: budgets.rangesMaxSize,
        totalMaxSize: budgets.totalMaxSize,
      }).then(
        (result) => {
          if (!result.ok) config.onError(result.error);
          else if (result.value.type === "response" && !disposed) send(connection, key, result.value.message);
        },
        (thrown: unknown) => config.onError(createTransferableError(thrown)),
      );
    };

    const createConnection = (transport: Transport): WebSocketConnection => {
      const key = transportKey(transport);
      const connection: WebSocketConnection = createWebSocket(deps)(transport.url, {
        binaryType: "arraybuffer",
        ...(config.retryOptions === undefined ? {} : { retryOptions: config.retryOptions }),
        onOpen: () => {
          if (disposed || transports.getResource(key) !== connection) return;
          const ownerIds = transports.getConsumersForResource(key);
          console.log("[sync]", "onOpen", { transport: redactTransport(transport), ownerIds });
          // Every (re)connection reconciles every owner in full.
          for (const ownerId of ownerIds) sendSubscribe(connection, key, ownerId as OwnerId);
        },
        onClose: (event) =>
          console.log("[sync]", "onClose", {
            transportKey: redactKey(key),
            code: event.code,
            reason: event.reason,
            wasClean: event.wasClean,
          }),
        // Only the kind: a socket event can lead to the address, token and all.
        onError: (error) => console.warn("[sync]", "onError", { transportKey: redactKey(key), error: error.type }),
        onMessage: (data) => {
          try {
            onMessage(connection, key, data);
          } catch (thrown) {
            config.onError(createTransferableError(thrown));
          }
        },
      });
      return connection;
    };

    const createTransports = () =>
      createSharedResources(deps)<WebSocketConnection, SyncOwner, Transport>({
        createResource: createConnection,
        getResourceKey: transportKey,
        redactKey,
        getConsumerId: (owner) => owner.id,
        disposalDelay: config.disposalDelayMs ?? 100,
        onConsumerAdded: (owner, connection, key) => {
          console.log("[sync]", "onConsumerAdded", { ownerId: owner.id, isOpen: connection.isOpen() });
          if (connection.isOpen()) sendSubscribe(connection, key, owner.id);
        },
        onConsumerRemoved: (owner, connection, key) => {
          console.log("[sync]", "onConsumerRemoved", { ownerId: owner.id, isOpen: connection.isOpen() });
          send(connection, key, createUnsubscribeMessage(ownerIdToOwnerIdBytes(owner.id)));
        },
      });
    transports = createTransports();

    return ok({
      send: (group) => {
        if (disposed) return;
        const owner = getSyncOwner(group.ownerId);
        const writeKey = owner?.writeKey;
        if (owner === undefined || writeKey === undefined) return;
        let message: Uint8Array | null = null;
        for (const transport of owner.transports ?? config.transports) {
          const key = transportKey(transport);
          const connection = transports.getResource(key);
          if (connection === undefined || !connection.isOpen()) continue;
          message ??= changesMessage({ id: owner.id, encryptionKey: owner.encryptionKey, writeKey }, group.messages);
          send(connection, key, message);
        }
      },
      useOwner: (use, owner, ownerTransports) => {
        if (disposed) {
          console.warn("[sync]", "useOwner called on disposed Sync instance", { ownerId: owner.id });
          return;
        }
        console.log("[sync]", "useOwner", { use, ownerId: owner.id });
        if (use) return transports.addConsumer(owner, ownerTransports);
        const removed = transports.removeConsumer(owner, ownerTransports);
        if (!removed.ok)
          console.warn("[sync]", "Failed to remove consumer", {
            transports: ownerTransports.map(redactTransport),
            ownerId: owner.id,
            error: removed.error,
          });
      },
      dispose: () => {
        if (disposed) return;
        disposed = true;
        transports.dispose();
      },
    });
  };

/** What the platform adds to the worker's sync deps: sockets, timers, and the limits tests shrink. */
export interface RelayPlatform {
  readonly createSocket: CreateSocket;
  readonly timers: Timers;
  readonly budgets?: MessageBudgets;
  readonly retryOptions?: ReconnectOptions;
  readonly disposalDelayMs?: number;
}

/** The relay factory of `createStoreSyncPort` for a platform. */
export const createRelaySync =
  (platform: RelayPlatform): CreateRelayPort =>
  (deps) =>
    createSync({ ...deps, ...platform, symmetricCrypto: createSymmetricCrypto(deps) })({
      transports: deps.transports,
      onError: deps.onError,
      onReceive: deps.onReceive,
      ...(platform.budgets === undefined ? {} : { budgets: platform.budgets }),
      ...(platform.retryOptions === undefined ? {} : { retryOptions: platform.retryOptions }),
      ...(platform.disposalDelayMs === undefined ? {} : { disposalDelayMs: platform.disposalDelayMs }),
    });
