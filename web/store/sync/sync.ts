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
import { fetchRelayTime, relayTimeUrl, type FetchRelayTime, type RelayTime } from "./relay-time.ts";
import { restampAhead } from "./restamp.ts";
import { createSyncStatusKeeper, type ChangesRefusal, type SyncStatus } from "./sync-status.ts";
import { defaultMaxDrift, type TimestampConfig } from "./timestamp.ts";
import { redactTransport, redactUrl, transportKey, type SyncOwner, type Transport } from "./transport.ts";
import { createWebSocket, type CreateSocket, type MonotonicDep, type WebSocketConnection } from "./websocket.ts";
import type { CreateRelayPort, RelayPort } from "./worker-sync.ts";

export interface SyncDeps extends MonotonicDep {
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
  /** The relay's clock, learnt here; stamps and received changes are judged by it. */
  readonly relayTime: RelayTime;
  readonly fetchRelayTime?: FetchRelayTime;
  /** Calls the listener whenever the platform says the network is back; answers how to stop. */
  readonly onOnline?: (listener: () => void) => () => void;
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
  /** Told of every change of the sync status a person would notice. */
  readonly onStatus?: (status: SyncStatus) => void;
}

/** The back-off of reconnections; tests shorten it. */
export type ReconnectOptions = Pick<RetryOptions<unknown>, "initialDelay" | "maxDelay" | "factor" | "jitter">;

const redactKey = (key: string): string => redactUrl(key);

// How long the relay's clock may take to answer before the exchange goes on without it.
const timeAnswerMs = 3000;
// While the relay cannot be reached, how often its clock is asked whether it is back.
const probeEveryMs = 5000;
// How often the wall clock is compared with the relay's, so that setting it right shows at once.
const clockLookEveryMs = 5000;
// After the relay refused changes: when to try the exchange again, by refusals in a row.
const refusedRetryMs = [2000, 5000, 15_000, 30_000, 60_000];
// How long the relay may stay silent after a message before the exchange counts as through.
const settleMs = 2000;

const refusalOf = (type: string): Exclude<ChangesRefusal, "clock"> | null =>
  type === "ProtocolWriteError" ? "write" : type === "ProtocolQuotaError" ? "quota" : type === "ProtocolWriteKeyError" ? "writeKey" : null;

export const createSync =
  (deps: SyncDeps) =>
  (config: SyncConfig): Result<RelayPort, SyncError> => {
    const { console } = deps;
    const budgets = config.budgets ?? defaultBudgets;
    let disposed = false;

    // Filled right below: the storage asks the connections which owners are in use.
    let transports: ReturnType<typeof createTransports>;
    const getSyncOwner = (ownerId: OwnerId): SyncOwner | undefined => transports.getConsumer(ownerId);

    const maxDrift = deps.timestampConfig.maxDrift ?? defaultMaxDrift;
    const monotonic = deps.monotonic ?? (() => performance.now());
    const status = createSyncStatusKeeper(maxDrift, config.onStatus ?? (() => undefined));
    const lookAtClock = () => status.update({ clockOffset: deps.relayTime.offset() });
    // Called when received changes were left out as stamped too far ahead: judged
    // again by the relay's clock at the next exchange, which comes soon.
    let onReceivedTooFarAhead = () => {};

    const storage = createClientStorage({
      ...deps,
      // Received changes are judged by the relay's clock, not a wall clock that may be wrong.
      time: deps.relayTime,
      getSyncOwner,
      onError: (error) => {
        if (error.type === "TimestampDriftError") onReceivedTooFarAhead();
        config.onError(error);
      },
      onReceive: config.onReceive,
    });
    const restamp = restampAhead({ ...deps, index: storage });
    const subscribe = createSubscribeMessage({ storage, budgets });
    const changesMessage = createChangesMessage({ ...deps, budgets });
    const handle = handleRelayMessage({ storage });

    const send = (connection: WebSocketConnection, key: string, message: Uint8Array) => {
      console.log("[sync]", "send", { transportKey: redactKey(key), length: message.length });
      // A connection that is not open drops it; the next subscription reconciles.
      connection.send(message);
      if (connection.isOpen()) settleAfter(connection);
    };

    // The relay answers only what differs: an exchange it lets pass without a
    // word, and without a refusal, went through too.
    let settleTimer: unknown = null;
    const settleAfter = (connection: WebSocketConnection) => {
      if (settleTimer !== null) deps.timers.clearTimeout(settleTimer);
      const seen = refusals;
      settleTimer = deps.timers.setTimeout(() => {
        settleTimer = null;
        if (!disposed && connection.isOpen() && refusals === seen) synced();
      }, settleMs);
    };
    const synced = () => {
      // No refusal since this exchange began: what was refused before has gone through since.
      const whole = refusals === refusalsAtRound;
      if (whole) refusedInARow = 0;
      status.update({ lastSyncedAt: deps.time.now(), ...(whole ? { refused: null } : {}) });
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
          if (!result.ok) {
            config.onError(result.error);
            const refusal = refusalOf(result.error.type);
            if (refusal !== null) onRefused(refusal);
            return;
          }
          if (result.value.type === "response" && !disposed) send(connection, key, result.value.message);
          // The relay answered, and its answer is stored.
          synced();
        },
        (thrown: unknown) => config.onError(createTransferableError(thrown)),
      );
    };

    // Refusals of changes, counted so that an exchange can tell whether one came during it.
    let refusals = 0;
    let refusalsAtRound = 0;
    let refusedInARow = 0;
    let resyncTimer: unknown = null;
    const onRefused = (refusal: Exclude<ChangesRefusal, "clock">) => {
      refusals++;
      const clockAhead = deps.clock.get().millis > deps.relayTime.now() + maxDrift || (deps.relayTime.offset() ?? 0) > maxDrift;
      status.update({ refused: refusal === "write" && clockAhead ? "clock" : refusal });
      // What the relay refused stays here and goes again with the next exchange,
      // stamped anew if the clock was the reason.
      scheduleResync(refusedRetryMs[Math.min(refusedInARow++, refusedRetryMs.length - 1)]!);
    };
    const scheduleResync = (delay: number) => {
      if (resyncTimer !== null || disposed) return;
      resyncTimer = deps.timers.setTimeout(() => {
        resyncTimer = null;
        for (const transport of config.transports) {
          const key = transportKey(transport);
          const connection = transports.getResource(key);
          if (connection !== undefined && connection.isOpen()) void exchange(connection, key, transport);
        }
      }, delay);
    };
    onReceivedTooFarAhead = () => scheduleResync(refusedRetryMs[0]!);

    /** Reads the relay's clock; null when it does not answer in time. */
    const readRelayTime = async (transport: Transport): Promise<number | null> => {
      const url = relayTimeUrl(transport.url);
      if (url === null) return null;
      const abort = new AbortController();
      const timer = deps.timers.setTimeout(() => abort.abort(), timeAnswerMs);
      const sentAt = monotonic();
      const time = await (deps.fetchRelayTime ?? fetchRelayTime)(url, abort.signal);
      deps.timers.clearTimeout(timer);
      if (time !== null && !disposed) {
        deps.relayTime.learn(time, sentAt, monotonic());
        lookAtClock();
      }
      return time;
    };

    /**
     * Stamps anew what was stamped too far ahead of the relay's clock. Without a
     * reading (a relay that does not tell its time) the wall clock stands in: one
     * set right since gives the same; one still fast finds nothing to move.
     */
    const restampOwners = (ownerIds: readonly string[]) => {
      const now = deps.relayTime.now();
      let moved = 0;
      for (const ownerId of ownerIds) {
        const done = restamp(ownerId as OwnerId, now, now + maxDrift);
        if (!done.ok) config.onError(done.error);
        else moved += done.value;
      }
      if (moved > 0) {
        console.log("[sync]", "restamped", { changes: moved });
        config.onReceive();
      }
    };

    /** The relay's clock first, then every owner subscribed: a full reconciliation. */
    const exchange = async (connection: WebSocketConnection, key: string, transport: Transport) => {
      await readRelayTime(transport);
      if (disposed || transports.getResource(key) !== connection || !connection.isOpen()) return;
      const ownerIds = transports.getConsumersForResource(key);
      restampOwners(ownerIds);
      refusalsAtRound = refusals;
      for (const ownerId of ownerIds) sendSubscribe(connection, key, ownerId as OwnerId);
    };

    let clockTimer: unknown = null;
    const lookAgain = () => {
      clockTimer = deps.timers.setTimeout(() => {
        if (disposed) return;
        lookAtClock();
        lookAgain();
      }, clockLookEveryMs);
    };
    lookAgain();

    const createConnection = (transport: Transport): WebSocketConnection => {
      const key = transportKey(transport);
      // Connections refused in a row while the relay's clock answered: a relay that
      // turns this device away, which is its token in practice.
      let turnedAway = 0;
      let wasOpen = false;
      // After a refused connection, or one that closed: is the relay there at all?
      const askReach = async (refused: boolean) => {
        const answered = (await readRelayTime(transport)) !== null;
        turnedAway = answered && refused ? turnedAway + 1 : 0;
        if (disposed || connection.isOpen()) return;
        status.update({ reach: !answered ? "unreachable" : turnedAway >= 2 ? "refused" : status.get().reach });
      };
      // A wait between attempts ends early when the network comes back or the
      // relay, unreachable until now, answers again.
      const wake = (signal: AbortSignal) =>
        new Promise<void>((resolve) => {
          const stops: (() => void)[] = [];
          const stop = () => stops.forEach((s) => s());
          const done = () => {
            stop();
            resolve();
          };
          signal.addEventListener("abort", stop, { once: true });
          if (deps.onOnline !== undefined) stops.push(deps.onOnline(done));
          let probe: unknown = null;
          const ask = () => {
            probe = deps.timers.setTimeout(async () => {
              if (signal.aborted || status.get().reach !== "unreachable") return;
              if ((await readRelayTime(transport)) !== null && !signal.aborted) return done();
              if (!signal.aborted) ask();
            }, probeEveryMs);
          };
          ask();
          stops.push(() => deps.timers.clearTimeout(probe));
        });
      const connection: WebSocketConnection = createWebSocket({ ...deps, monotonic })(transport.url, {
        binaryType: "arraybuffer",
        retryOptions: { ...config.retryOptions, wake },
        onOpen: () => {
          if (disposed || transports.getResource(key) !== connection) return;
          const ownerIds = transports.getConsumersForResource(key);
          console.log("[sync]", "onOpen", { transport: redactTransport(transport), ownerIds });
          turnedAway = 0;
          wasOpen = true;
          status.update({ reach: "connected" });
          // Every (re)connection reconciles every owner in full, by the relay's clock.
          void exchange(connection, key, transport);
        },
        onClose: (event) => {
          console.log("[sync]", "onClose", {
            transportKey: redactKey(key),
            code: event.code,
            reason: event.reason,
            wasClean: event.wasClean,
          });
          if (wasOpen && !disposed && transports.getResource(key) === connection) void askReach(false);
          wasOpen = false;
        },
        // Only the kind: a socket event can lead to the address, token and all.
        onError: (error) => {
          console.warn("[sync]", "onError", { transportKey: redactKey(key), error: error.type });
          if (error.type === "WebSocketConnectError" && !disposed) void askReach(true);
        },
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
        deps.timers.clearTimeout(clockTimer);
        if (settleTimer !== null) deps.timers.clearTimeout(settleTimer);
        if (resyncTimer !== null) deps.timers.clearTimeout(resyncTimer);
        transports.dispose();
      },
    });
  };

/** What the platform adds to the worker's sync deps: sockets, timers, and the limits tests shrink. */
export interface RelayPlatform {
  readonly createSocket: CreateSocket;
  readonly timers: Timers;
  readonly fetchRelayTime?: FetchRelayTime;
  readonly onOnline?: (listener: () => void) => () => void;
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
      onStatus: deps.onStatus,
      ...(platform.budgets === undefined ? {} : { budgets: platform.budgets }),
      ...(platform.retryOptions === undefined ? {} : { retryOptions: platform.retryOptions }),
      ...(platform.disposalDelayMs === undefined ? {} : { disposalDelayMs: platform.disposalDelayMs }),
    });
