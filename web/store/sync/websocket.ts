// One relay connection that reopens itself after every failure or close, for
// ever, with the back-off of `retry`. Sockets come from a factory: the worker's
// WebSocket in the app, the `ws` package in Node tests.

import { err, ok, type Result } from "../core/result.ts";
import type { RandomDep } from "./deps.ts";
import { carryTokenInProtocols } from "./relay-token.ts";
import { redactUrl } from "./transport.ts";
import { retry, type AbortError, type RetryError, type RetryOptions, type TimersDep } from "./retry.ts";

/** What the connection needs of a socket; the platform's WebSocket and `ws` both have it. */
export interface WebSocketLike {
  readonly readyState: number;
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onclose: ((event: WebSocketCloseEvent) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessage: ((event: { readonly data: unknown }) => void) | null;
  send: (data: Uint8Array) => void;
  close: (code?: number, reason?: string) => void;
}

export interface WebSocketCloseEvent {
  readonly code: number;
  readonly reason: string;
  readonly wasClean: boolean;
}

export type CreateSocket = (url: string, protocols?: string | string[]) => WebSocketLike;

export interface CreateSocketDep {
  readonly createSocket: CreateSocket;
}

export interface WebSocketConnectError {
  readonly type: "WebSocketConnectError";
  readonly event: unknown;
}
export interface WebSocketConnectionError {
  readonly type: "WebSocketConnectionError";
  readonly event: unknown;
}
export interface WebSocketConnectionCloseError {
  readonly type: "WebSocketConnectionCloseError";
  readonly event: WebSocketCloseEvent;
}
export interface WebSocketSendError {
  readonly type: "WebSocketSendError";
}

type AttemptError = WebSocketConnectError | WebSocketConnectionCloseError;
export type WebSocketError =
  | WebSocketConnectError
  | WebSocketConnectionError
  | WebSocketConnectionCloseError
  | RetryError<AttemptError>
  | AbortError;

export type WebSocketReadyState = "connecting" | "open" | "closing" | "closed";
const readyStates: readonly WebSocketReadyState[] = ["connecting", "open", "closing", "closed"];
const connecting = 0;
const open = 1;
const closing = 2;

export interface WebSocketOptions {
  readonly protocols?: string | string[];
  readonly binaryType?: "arraybuffer" | "blob";
  readonly onOpen?: () => void;
  readonly onClose?: (event: WebSocketCloseEvent) => void;
  readonly onError?: (error: WebSocketError) => void;
  /** Binary frames only; the relay speaks nothing else, so text frames are dropped. */
  readonly onMessage?: (data: Uint8Array) => void;
  readonly retryOptions?: Partial<RetryOptions<AttemptError>>;
}

export interface WebSocketConnection {
  readonly send: (bytes: Uint8Array) => Result<void, WebSocketSendError>;
  readonly getReadyState: () => WebSocketReadyState;
  readonly isOpen: () => boolean;
  readonly dispose: () => void;
}

const redactText = (text: string, url: string): string => text.split(url).join(redactUrl(url));

/** How long a connection must have stayed open, with answers, to count as one that worked. */
export const workedAfterMs = 30_000;

export interface MonotonicDep {
  /** Milliseconds that only go forward; `performance.now` unless a test gives another. */
  readonly monotonic?: () => number;
}

export const createWebSocket =
  (deps: CreateSocketDep & RandomDep & TimersDep & MonotonicDep) =>
  (url: string, options: WebSocketOptions = {}): WebSocketConnection => {
    let socket: WebSocketLike | null = null;
    let disposed = false;
    const abort = new AbortController();

    const detach = (s: WebSocketLike) => {
      s.onopen = s.onclose = s.onmessage = null;
      // Closing a socket that is still connecting reports an error, which `ws`
      // throws when nobody listens.
      s.onerror = () => {};
      if (s.readyState < closing) s.close();
    };

    // A connection that stayed open and carried the relay's answers for a while
    // worked: after it closes, reconnecting starts over from the short delays
    // instead of waiting out a back-off grown during an earlier outage. One that
    // answers and closes soon after keeps growing the back-off, so a relay that
    // drops every connection is not redialled every second.
    const monotonic = deps.monotonic ?? (() => performance.now());
    let answeredAt: number | null = null;
    let openedAt = 0;
    let lastWorked = false;
    const attempt = (signal: AbortSignal) =>
      new Promise<Result<void, AttemptError>>((resolve) => {
        if (disposed) return resolve(ok());
        if (socket) detach(socket);
        socket = null;
        answeredAt = null;
        lastWorked = false;
        let opened = false;
        let ended = false;
        const end = (result: Result<void, AttemptError>) => {
          if (ended) return;
          ended = true;
          signal.removeEventListener("abort", onAbort);
          resolve(result);
        };
        const onAbort = () => end(ok());
        signal.addEventListener("abort", onAbort, { once: true });
        let created: WebSocketLike;
        try {
          const address = carryTokenInProtocols(url, options.protocols);
          created = deps.createSocket(address.url, address.protocols);
        } catch (thrown) {
          // An address the constructor refuses is one more failed attempt, retried
          // like any other; its message may quote the address, token and all.
          const error: WebSocketConnectError = {
            type: "WebSocketConnectError",
            event: new Error(redactText(thrown instanceof Error ? thrown.message : String(thrown), url)),
          };
          options.onError?.(error);
          return end(err(error));
        }
        socket = created;
        created.binaryType = options.binaryType ?? "arraybuffer";
        created.onopen = () => {
          opened = true;
          openedAt = monotonic();
          options.onOpen?.();
        };
        created.onerror = (event) => {
          if (opened) return options.onError?.({ type: "WebSocketConnectionError", event });
          const error: WebSocketConnectError = { type: "WebSocketConnectError", event };
          options.onError?.(error);
          end(err(error));
        };
        created.onclose = (event) => {
          lastWorked = answeredAt !== null && monotonic() - openedAt >= workedAfterMs;
          options.onClose?.(event);
          end(err({ type: "WebSocketConnectionCloseError", event }));
        };
        created.onmessage = (event) => {
          if (!(event.data instanceof ArrayBuffer)) return;
          if (opened) answeredAt ??= monotonic();
          options.onMessage?.(new Uint8Array(event.data));
        };
      });

    const retryOptions = { startsOver: () => lastWorked, ...options.retryOptions, retries: Number.MAX_SAFE_INTEGER };
    void retry(deps)(retryOptions, attempt)(abort.signal).then(
      (result) => {
        if (!result.ok && result.error.type !== "AbortError") options.onError?.(result.error);
      },
    );

    return {
      send: (bytes) => {
        if (socket === null || socket.readyState === connecting) return err({ type: "WebSocketSendError" });
        socket.send(bytes);
        return ok();
      },
      getReadyState: () => (socket === null ? "connecting" : (readyStates[socket.readyState] ?? "closed")),
      isOpen: () => socket !== null && socket.readyState === open,
      dispose: () => {
        if (disposed) return;
        disposed = true;
        abort.abort();
        if (socket) detach(socket);
      },
    };
  };
