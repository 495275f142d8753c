// Test helpers for the data hooks: a store on the real worker gate over in-memory
// SQLite, rows seeded as another page would write them, and a hook rendered inside
// the provider and a suspense boundary.
import { act, render } from "@testing-library/react";
import { Suspense, type ReactNode } from "react";
import { QuenliProvider } from "../store/client/index.ts";
import { settled, storeWithWorker, type StoreFixture } from "../store/client/quenli-fixture.ts";
import { ValidDbChangeValues, createId, type DbChange, type Id } from "../store/core/index.ts";
import { appSchema, type AppTable } from "./schema.ts";
import type { AppStore } from "./store-setup.ts";

type DbWorkerInput = StoreFixture["sent"][number];

/** `worker` goes to `storeWithWorker` (the worker's clock, its SQLite driver). */
export function appStoreWithWorker(worker: Parameters<typeof storeWithWorker>[2] = {}) {
  const fixture = storeWithWorker(appSchema, {}, worker);
  const store: AppStore = fixture.quenli;
  const otherTab = createId();
  /** Writes rows straight to the worker, unchecked, as another page or the relay could; returns their ids (given or new). */
  const seed = async (table: AppTable, rows: readonly Record<string, unknown>[]): Promise<string[]> => {
    const changes: DbChange[] = rows.map(({ id, isDeleted, ...values }) => ({
      table,
      id: typeof id === "string" ? (id as Id) : createId(),
      values: ValidDbChangeValues.orThrow(values),
      isInsert: true,
      isDelete: isDeleted === undefined ? null : isDeleted === 1,
    }));
    const before = fixture.received.length;
    fixture.postAsOtherPage({ type: "mutate", tabId: otherTab, changes, onCompleteIds: [], subscribedQueries: [] });
    await settled(store);
    const refused = fixture.received.slice(before).find((m) => m.type === "onError");
    if (refused !== undefined) throw new Error(`the worker refused the seed: ${JSON.stringify(refused)}`);
    // Rows written in one millisecond have no order among themselves.
    await new Promise((resolve) => setTimeout(resolve, 2));
    return changes.map((change) => change.id);
  };
  const sentOfType = <T extends DbWorkerInput["type"]>(type: T, from = 0) =>
    fixture.sent.slice(from).filter((m): m is Extract<DbWorkerInput, { type: T }> => m.type === type);
  return { ...fixture, store, seed, sentOfType, settle: () => act(() => settled(store)) };
}

export function withStore(store: AppStore, children: ReactNode) {
  return (
    <QuenliProvider value={store}>
      <Suspense fallback={<p>loading</p>}>{children}</Suspense>
    </QuenliProvider>
  );
}

/** Renders `hook` and resolves once it has rendered with its data; `current` follows later renders. */
export async function renderStoreHook<T>(store: AppStore, hook: () => T): Promise<{ readonly current: T }> {
  const seen: { current: T; rendered: boolean } = { current: undefined as T, rendered: false };
  function Probe() {
    seen.current = hook();
    seen.rendered = true;
    return null;
  }
  await act(async () => {
    render(withStore(store, <Probe />));
  });
  for (let turn = 0; !seen.rendered; turn++) {
    if (turn === 20) throw new Error("the hook never rendered with its data");
    await act(() => settled(store));
  }
  return seen;
}
