// The application's store on a fresh device: restores an owner from its
// phrase, then reports when the relay's changes have all been applied. Times
// are page milliseconds (from the navigation's start).
import { sql } from "kysely";
import { Mnemonic } from "../store/core/index.ts";
import { appStore } from "../ui/app/store.ts";
import { freshRecipeValues } from "./fresh-device-rows.ts";
import { workerCaller } from "./worker-call.ts";

const countQuery = appStore.createQuery((db) => ({
  compile: () => sql<{ n: number }>`select count(*) as n from recipes`.compile(db),
}));
const rowCount = () => Number(appStore.getQueryRows(countQuery)[0]?.n ?? 0);

export type Received = {
  readonly storeOpenMs: number;
  readonly firstRowMs: number;
  readonly allRowsMs: number;
  /** Each count the page saw change to, with its time: one step per applied batch. */
  readonly steps: readonly { readonly ms: number; readonly rows: number }[];
};

const freshDevice = {
  /** The baseline on a database beside the store's (its own pool): milliseconds of `applyChangesToDb`. */
  applyBaseline: (changes: number): Promise<unknown> =>
    workerCaller(new Worker(new URL("./fresh-device-bench.worker.ts", import.meta.url), { type: "module" }))({ changes }),
  restore: (phrase: string): void => {
    const mnemonic = Mnemonic.fromUnknown(phrase);
    if (!mnemonic.ok) throw new Error("not a phrase");
    void appStore.restoreAppOwner(mnemonic.value);
  },
  /** Resolves once `count` recipes are held; the store is open when the first count is answered. */
  receive: (count: number): Promise<Received> =>
    new Promise((resolve) => {
      let storeOpenMs: number | null = null;
      let firstRowMs: number | null = null;
      const steps: { ms: number; rows: number }[] = [];
      const check = () => {
        const n = rowCount();
        const now = performance.now();
        if (steps.at(-1)?.rows !== n) steps.push({ ms: now, rows: n });
        if (n > 0) firstRowMs ??= now;
        if (storeOpenMs === null || n < count) return;
        stop();
        resolve({ storeOpenMs, firstRowMs: firstRowMs ?? now, allRowsMs: now, steps });
      };
      const stop = appStore.subscribeQuery(countQuery)(check);
      void appStore.loadQuery(countQuery).then(() => {
        storeOpenMs = performance.now();
        check();
      });
    }),
  /** Milliseconds of one local mutation of `count` recipe inserts, to its commit. */
  mutate: (count: number): Promise<number> =>
    new Promise((resolve) => {
      const started = performance.now();
      for (let i = 0; i < count; i++) {
        const last = i === count - 1;
        const inserted = appStore.insert("recipes", freshRecipeValues(count + i), last ? { onComplete: () => resolve(performance.now() - started) } : {});
        if (!inserted.ok) throw new Error(`cannot write recipe ${i}`);
      }
    }),
  count: async (): Promise<number> => Number((await appStore.loadQuery(countQuery))[0]?.n ?? 0),
};

declare global {
  interface Window {
    freshDevice?: typeof freshDevice;
  }
}

window.freshDevice = freshDevice;
document.title = "ready";
