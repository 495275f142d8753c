// Requests for pages and pictures: through the desktop host's HTTP client when
// the page runs inside the host (any address, no CORS), else the page's fetch.
// Every read has a deadline and a size cap, so a trickling or endless answer
// cannot hold an import or fill memory.

import { err, ok, type Result } from "../store/core/index.ts";

/** `publicAddressesOnly`: the host refuses addresses on the user's own machine or network. */
export type HostRequestInit = RequestInit & { readonly publicAddressesOnly?: boolean };

export type HostFetch = (url: string, init?: HostRequestInit) => Promise<Response>;

type HostHttp = { readonly fetch: HostFetch };

const hostHttp = (): HostHttp | undefined =>
  typeof window === "undefined" ? undefined : (window as unknown as { __SORBEL__?: { http?: HostHttp } }).__SORBEL__?.http;

/** The host's fetch inside the desktop host (its response's `url` is the final address), else the page's. */
export const hostFetch: HostFetch = (url, init) => {
  const http = hostHttp();
  return http === undefined ? fetch(url, init) : http.fetch(url, init);
};

export type FetchLimits = { readonly timeoutMs: number; readonly maxBytes: number };

export const PAGE_FETCH_LIMITS: FetchLimits = { timeoutMs: 30_000, maxBytes: 10 * 1024 * 1024 };
export const PICTURE_FETCH_LIMITS: FetchLimits = { timeoutMs: 30_000, maxBytes: 25 * 1024 * 1024 };

export type FetchedBody = {
  readonly status: number;
  readonly ok: boolean;
  /** The address after redirects. */
  readonly url: string;
  readonly contentType: string | null;
  readonly bytes: Uint8Array;
  /** The host answered from an address on the user's own machine or network. */
  readonly localNetwork: boolean;
};

export type FetchFailure =
  | { readonly type: "RequestFailed"; readonly message: string }
  | { readonly type: "TimedOut"; readonly timeoutMs: number }
  | { readonly type: "TooLarge"; readonly maxBytes: number };

const requestFailed = (error: unknown): FetchFailure => ({
  type: "RequestFailed",
  message: error instanceof Error ? error.message : String(error),
});

function joined(chunks: readonly Uint8Array[], length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

/** A plain GET whose answer, body included, must come within the deadline and the size cap. */
export async function fetchWithLimits(
  url: string,
  limits: FetchLimits,
  fetcher: HostFetch = hostFetch,
  { publicAddressesOnly = false }: { readonly publicAddressesOnly?: boolean } = {},
): Promise<Result<FetchedBody, FetchFailure>> {
  const controller = new AbortController();
  let timedOut = false;
  // The deadline settles every wait below at once, whatever the transport does with the abort.
  let onDeadline: () => void = () => undefined;
  const deadline = new Promise<"deadline">((resolve) => (onDeadline = () => resolve("deadline")));
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
    onDeadline();
  }, limits.timeoutMs);
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  try {
    const request = fetcher(url, { method: "GET", signal: controller.signal, ...(publicAddressesOnly ? { publicAddressesOnly } : {}) });
    const response = await Promise.race([request, deadline]);
    if (response === "deadline") {
      // A head that still arrives has its body cancelled unread.
      void request.then((late) => late.body?.cancel(), () => undefined);
      return err({ type: "TimedOut", timeoutMs: limits.timeoutMs });
    }
    const head = {
      status: response.status,
      ok: response.ok,
      url: response.url || url,
      contentType: response.headers.get("content-type"),
      localNetwork: (response as Response & { readonly localNetwork?: unknown }).localNetwork === true,
    };
    const chunks: Uint8Array[] = [];
    let length = 0;
    if (response.body !== null) {
      reader = response.body.getReader();
      for (;;) {
        const next = await Promise.race([reader.read(), deadline]);
        if (next === "deadline") return err({ type: "TimedOut", timeoutMs: limits.timeoutMs });
        if (next.done) break;
        length += next.value.length;
        if (length > limits.maxBytes) return err({ type: "TooLarge", maxBytes: limits.maxBytes });
        chunks.push(next.value);
      }
      reader = undefined;
    }
    return ok({ ...head, bytes: joined(chunks, length) });
  } catch (error) {
    return err(timedOut ? { type: "TimedOut", timeoutMs: limits.timeoutMs } : requestFailed(error));
  } finally {
    clearTimeout(timer);
    // Stops the transfer of a body left unread (over the cap, past the deadline).
    if (reader !== undefined) void reader.cancel().catch(() => undefined);
  }
}
