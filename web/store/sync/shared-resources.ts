// One resource per key (a relay connection per transport), shared by every
// consumer (owner) that uses it, closed a moment after the last one leaves so
// that a quick stop and start keeps the connection.

import { err, ok, type Result } from "../core/result.ts";
import type { StoreConsole } from "../core/console.ts";
import type { TimersDep } from "./retry.ts";

export interface ResourceNotFoundError {
  readonly type: "ResourceNotFoundError";
  readonly resourceKey: string;
}

export interface ConsumerNotFoundError {
  readonly type: "ConsumerNotFoundError";
  readonly consumerId: string;
  readonly resourceKey: string;
}

export interface SharedResourcesConfig<Resource extends { dispose: () => void }, Consumer, Source> {
  readonly createResource: (source: Source) => Resource;
  readonly getResourceKey: (source: Source) => string;
  /** The form of a key that may be logged or put into an error (no secrets). */
  readonly redactKey: (key: string) => string;
  readonly getConsumerId: (consumer: Consumer) => string;
  readonly disposalDelay: number;
  readonly onConsumerAdded?: (consumer: Consumer, resource: Resource, key: string) => void;
  readonly onConsumerRemoved?: (consumer: Consumer, resource: Resource, key: string) => void;
}

export interface SharedResources<Resource, Consumer, Source> {
  readonly addConsumer: (consumer: Consumer, sources: readonly Source[]) => void;
  readonly removeConsumer: (
    consumer: Consumer,
    sources: readonly Source[],
  ) => Result<void, ResourceNotFoundError | ConsumerNotFoundError>;
  readonly getResource: (key: string) => Resource | undefined;
  readonly getConsumersForResource: (key: string) => readonly string[];
  readonly hasConsumerAnyResource: (consumer: Consumer) => boolean;
  /** The consumer's last record while it uses at least one resource. */
  readonly getConsumer: (consumerId: string) => Consumer | undefined;
  readonly dispose: () => void;
}

export interface SharedResourcesDeps extends TimersDep {
  readonly console: StoreConsole;
}

export const createSharedResources =
  (deps: SharedResourcesDeps) =>
  <Resource extends { dispose: () => void }, Consumer, Source>(
    config: SharedResourcesConfig<Resource, Consumer, Source>,
  ): SharedResources<Resource, Consumer, Source> => {
    const resources = new Map<string, Resource>();
    const users = new Map<string, Map<string, number>>();
    const consumers = new Map<string, Consumer>();
    const pendingCloses = new Map<string, unknown>();
    let disposed = false;

    const cancelClose = (key: string) => {
      if (!pendingCloses.has(key)) return;
      deps.timers.clearTimeout(pendingCloses.get(key));
      pendingCloses.delete(key);
    };

    const scheduleClose = (key: string) => {
      cancelClose(key);
      pendingCloses.set(
        key,
        deps.timers.setTimeout(() => {
          pendingCloses.delete(key);
          resources.get(key)?.dispose();
          resources.delete(key);
        }, config.disposalDelay),
      );
    };

    const usesAny = (id: string) => [...users.values()].some((counts) => counts.has(id));

    return {
      addConsumer: (consumer, sources) => {
        if (disposed) return;
        const id = config.getConsumerId(consumer);
        consumers.set(id, consumer);
        for (const source of sources) {
          const key = config.getResourceKey(source);
          cancelClose(key);
          if (!resources.has(key)) {
            deps.console.log("[sync]", "createWebSocket", config.redactKey(key));
            resources.set(key, config.createResource(source));
          }
          const counts = users.get(key) ?? new Map<string, number>();
          users.set(key, counts);
          const count = (counts.get(id) ?? 0) + 1;
          counts.set(id, count);
          const resource = resources.get(key);
          if (count === 1 && resource) config.onConsumerAdded?.(consumer, resource, key);
        }
      },

      removeConsumer: (consumer, sources) => {
        if (disposed) return ok();
        const id = config.getConsumerId(consumer);
        try {
          for (const source of sources) {
            const key = config.getResourceKey(source);
            const counts = users.get(key);
            if (!counts) return err({ type: "ResourceNotFoundError", resourceKey: config.redactKey(key) });
            const count = counts.get(id);
            if (count === undefined)
              return err({ type: "ConsumerNotFoundError", consumerId: id, resourceKey: config.redactKey(key) });
            if (count > 1) {
              counts.set(id, count - 1);
              continue;
            }
            counts.delete(id);
            const resource = resources.get(key);
            if (resource) config.onConsumerRemoved?.(consumer, resource, key);
            if (counts.size === 0) {
              users.delete(key);
              scheduleClose(key);
            }
          }
          return ok();
        } finally {
          if (!usesAny(id)) consumers.delete(id);
        }
      },

      getResource: (key) => (disposed ? undefined : resources.get(key)),
      getConsumersForResource: (key) => (disposed ? [] : [...(users.get(key)?.keys() ?? [])]),
      hasConsumerAnyResource: (consumer) => !disposed && usesAny(config.getConsumerId(consumer)),
      getConsumer: (id) => (disposed || !usesAny(id) ? undefined : consumers.get(id)),
      dispose: () => {
        if (disposed) return;
        disposed = true;
        for (const handle of pendingCloses.values()) deps.timers.clearTimeout(handle);
        pendingCloses.clear();
        for (const resource of resources.values()) resource.dispose();
        resources.clear();
        users.clear();
        consumers.clear();
      },
    };
  };
