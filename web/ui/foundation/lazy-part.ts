// A part of the interface kept out of the first screen's script: rendered through
// React.lazy, and fetched ahead of need while the page is idle, so that opening
// it later waits neither for the network nor for the compiler.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export type LazyPart<P extends object> = {
  readonly Component: LazyExoticComponent<ComponentType<P>>;
  /** Fetches and evaluates the part's chunk; the same promise every time. */
  readonly preload: () => Promise<unknown>;
};

// Every part of the page, in the order their modules were evaluated.
const pageParts: (() => Promise<unknown>)[] = [];

export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): LazyPart<P> {
  let loading: Promise<{ default: ComponentType<P> }> | undefined;
  const preload = () => (loading ??= load().then((Component) => ({ default: Component })));
  pageParts.push(preload);
  return { Component: lazy(preload), preload };
}

type IdleScheduler = {
  readonly request: (callback: () => void) => number;
  readonly cancel: (handle: number) => void;
};

// Web views without idle callbacks get a short timer instead.
const pageIdle = (): IdleScheduler =>
  typeof requestIdleCallback === "function"
    ? { request: (callback) => requestIdleCallback(callback), cancel: (handle) => cancelIdleCallback(handle) }
    : { request: (callback) => window.setTimeout(callback, 200), cancel: (handle) => window.clearTimeout(handle) };

/**
 * Runs the preloads one at a time, each in an idle period of its own, so that
 * evaluating a chunk never lands in the middle of the user's input; returns the
 * cancel. A preload that fails is left for the part to fetch when it is shown.
 */
export function preloadWhenIdle(preloads: readonly (() => Promise<unknown>)[], idle: IdleScheduler = pageIdle()): () => void {
  let next = 0;
  let handle: number | null = null;
  let cancelled = false;
  const step = () => {
    handle = null;
    const preload = preloads[next++];
    if (cancelled || preload === undefined) return;
    void preload()
      .catch(() => undefined)
      .then(() => {
        if (!cancelled) handle = idle.request(step);
      });
  };
  handle = idle.request(step);
  return () => {
    cancelled = true;
    if (handle !== null) idle.cancel(handle);
  };
}

let pagePartsPreloading = false;

/** Preloads every part of the page while it is idle; called once the first screen is shown, later calls do nothing. */
export function preloadPagePartsWhenIdle(): void {
  if (pagePartsPreloading) return;
  pagePartsPreloading = true;
  preloadWhenIdle(pageParts);
}
