// The relay's clock as this device can follow it. The relay judges how far ahead
// a change may be stamped, and the other devices judge what they receive by
// theirs; a device whose own clock is wrong stamps and judges by the relay's
// time instead, once it has read it. The reading is anchored to a monotonic
// clock, so setting the wall clock right (or wrong) later does not move it.

import type { Time } from "../core/time.ts";

export interface RelayTime {
  /** The relay's time when it is known, else the wall clock's: the clock's time source. */
  readonly now: () => number;
  /** How far the wall clock is ahead of the relay's (negative: behind), or null before a reading. */
  readonly offset: () => number | null;
  /** A reading of the relay's clock taken between two monotonic instants. */
  readonly learn: (relayMillis: number, sentAt: number, receivedAt: number) => void;
}

export interface RelayTimeDeps {
  readonly time: Pick<Time, "now">;
  /** Milliseconds that only go forward, unmoved by the wall clock. */
  readonly monotonic: () => number;
}

export const createRelayTime = (deps: RelayTimeDeps): RelayTime => {
  let anchor: { readonly relay: number; readonly at: number } | null = null;
  const relayNow = (a: { readonly relay: number; readonly at: number }) => Math.round(a.relay + (deps.monotonic() - a.at));
  return {
    now: () => (anchor === null ? deps.time.now() : relayNow(anchor)),
    offset: () => (anchor === null ? null : deps.time.now() - relayNow(anchor)),
    learn: (relayMillis, sentAt, receivedAt) => {
      // The answer was made somewhere between asking and hearing: its middle.
      anchor = { relay: relayMillis, at: (sentAt + receivedAt) / 2 };
    },
  };
};

/** Where the relay of a WebSocket address tells its time: the same host, `/time`, no query (no token). */
export const relayTimeUrl = (socketUrl: string): string | null => {
  let url: URL;
  try {
    url = new URL(socketUrl);
  } catch {
    return null;
  }
  const protocol = url.protocol === "wss:" ? "https:" : url.protocol === "ws:" ? "http:" : null;
  if (protocol === null) return null;
  return `${protocol}//${url.host}/time`;
};

/** Reads the relay's clock in milliseconds, or null when it does not answer with one. */
export type FetchRelayTime = (url: string, signal: AbortSignal) => Promise<number | null>;

export const fetchRelayTime: FetchRelayTime = async (url, signal) => {
  try {
    const response = await fetch(url, { signal, cache: "no-store", credentials: "omit" });
    if (!response.ok) return null;
    const body: unknown = await response.json();
    const time = typeof body === "object" && body !== null ? (body as { time?: unknown }).time : undefined;
    return typeof time === "number" && Number.isSafeInteger(time) && time > 0 ? time : null;
  } catch {
    return null;
  }
};
