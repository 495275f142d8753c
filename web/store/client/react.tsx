// The store instance for components: a provider and hooks that read a query's
// rows and render again only when its list is replaced.

import { createContext, use, useCallback, useRef, useSyncExternalStore, type ReactNode } from "react";
import type { Query, Row, Rows } from "./query.ts";
import type { Quenli, TablesMap } from "./quenli.ts";
import type { SyncStatus } from "../sync/sync-status.ts";

const QuenliContext = createContext<Quenli<TablesMap> | null>(null);

export const missingProviderMessage =
  "Could not find Quenli context value. Ensure the component is wrapped in an <QuenliProvider>.";

export function QuenliProvider<S extends TablesMap>({ value, children }: { readonly value: Quenli<S>; readonly children?: ReactNode }) {
  // The context holds instances of any table map; `useQuenli` gives the caller's view back.
  return <QuenliContext value={value as unknown as Quenli<TablesMap>}>{children}</QuenliContext>;
}

export function useQuenli<S extends TablesMap = TablesMap>(): Quenli<S> {
  const quenli = use(QuenliContext);
  if (quenli === null) throw new Error(missingProviderMessage);
  return quenli as unknown as Quenli<S>;
}

const ignore = (): void => undefined;

/** The query's current rows; with `once`, the rows of each render without rendering again for them. */
export function useQueryRows<R extends Row>(query: Query<R>, options: { readonly once?: boolean } = {}): Rows<R> {
  const quenli = useQuenli();
  const once = useRef(options.once === true).current;
  // With `once` the subscription only keeps the query re-run with mutations; it never asks for a render.
  const subscribe = useCallback((listener: () => void) => quenli.subscribeQuery(query)(once ? ignore : listener), [quenli, query, once]);
  const getSnapshot = useCallback(() => quenli.getQueryRows(query), [quenli, query]);
  return useSyncExternalStore(subscribe, getSnapshot, getSnapshot);
}

/** Suspends until the query's rows (or the given promise) have arrived, then gives `useQueryRows`. */
export function useQuery<R extends Row>(
  query: Query<R>,
  options: { readonly once?: boolean; readonly promise?: Promise<Rows<R>> } = {},
): Rows<R> {
  const quenli = useQuenli();
  use(options.promise ?? quenli.loadQuery(query));
  return useQueryRows(query, options.once === undefined ? {} : { once: options.once });
}

/** How the sync stands, as the worker last told; null before it has (or without a relay). */
export function useSyncStatus(): SyncStatus | null {
  const quenli = useQuenli();
  return useSyncExternalStore(quenli.subscribeSyncStatus, quenli.getSyncStatus, quenli.getSyncStatus);
}
