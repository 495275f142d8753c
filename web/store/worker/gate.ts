// The store worker's side of the page protocol: a gate that holds messages back
// until the first "init" has opened the database, then hands each message to
// its handler.

import { assert } from "../core/assert.ts";
import type { DbSchema } from "../core/changes.ts";
import { createTransferableError } from "../core/errors.ts";
import { postError, requestIdOf, type Handlers, type StoreWorkerContext, type StoreWorkerDeps } from "./context.ts";
import { databaseHandlers } from "./handle-database.ts";
import { mutateHandlers } from "./handle-mutate.ts";
import { ownerHandlers } from "./handle-owner.ts";
import { queryHandlers } from "./handle-queries.ts";
import type { DbWorker, DbWorkerConfig, DbWorkerInput, DbWorkerOutput } from "./messages.ts";
import { startStoreWorker } from "./start.ts";

const handlers: Handlers = { ...queryHandlers, ...mutateHandlers, ...ownerHandlers, ...databaseHandlers };

/** Runs a handler; anything it throws reaches the pages as "onError", and the caller of the request. */
const guard = (post: (message: DbWorkerOutput) => void, message: DbWorkerInput | null, run: () => void): void => {
  try {
    run();
  } catch (thrown) {
    postError(post, createTransferableError(thrown), { requestId: message === null ? undefined : requestIdOf(message) });
  }
};

export const handleMessage = (ctx: StoreWorkerContext, message: DbWorkerInput): void => {
  guard(ctx.post, message, () => {
    // Other pages reach the worker too: a type this worker does not know is refused, not trusted.
    const handler = Object.hasOwn(handlers, message.type)
      ? (handlers[message.type as keyof Handlers] as (ctx: StoreWorkerContext, message: DbWorkerInput) => void)
      : undefined;
    if (handler === undefined) throw new Error(`The store worker has no handler for messages of type ${JSON.stringify(message.type)}`);
    if (ctx.deps.console.enabled) ctx.deps.console.log("[quenli]", "message", message.type);
    handler(ctx, message);
  });
};

/**
 * The worker's gate: messages wait until the first "init" has opened the
 * database, then run in their order of arrival. A failed start leaves the worker
 * mute; later "init"s are ignored.
 */
export const createStoreWorkerGate = (deps: StoreWorkerDeps): DbWorker => {
  let toPage: ((message: DbWorkerOutput) => void) | null = null;
  const post = (message: DbWorkerOutput): void => {
    assert(toPage !== null, "The onMessage wasn't set");
    toPage(message);
  };
  let state: "waiting" | "starting" | "started" | "failed" = "waiting";
  let context: StoreWorkerContext | null = null;
  const waiting: DbWorkerInput[] = [];

  const start = async (config: DbWorkerConfig, dbSchema: DbSchema): Promise<void> => {
    const started = await startStoreWorker(deps, config, dbSchema, post);
    if (!started.ok) {
      state = "failed";
      waiting.length = 0;
      postError(post, started.error);
      return;
    }
    state = "started";
    context = started.value;
    for (const message of waiting.splice(0)) handleMessage(context, message);
  };

  return {
    postMessage: (message) => {
      if (message.type === "init") {
        if (state !== "waiting") return;
        state = "starting";
        start(message.config, message.dbSchema).catch((thrown: unknown) => {
          state = "failed";
          guard(post, null, () => postError(post, createTransferableError(thrown)));
        });
        return;
      }
      if (context !== null) handleMessage(context, message);
      else if (state !== "failed") waiting.push(message);
    },
    onMessage: (callback) => {
      toPage = callback;
    },
  };
};
