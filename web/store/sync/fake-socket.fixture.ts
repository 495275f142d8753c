// A hand-driven stand-in for a WebSocket, for the connection and Sync tests.
import type { WebSocketLike } from "./websocket.ts";

/** A socket that a test opens, refuses, closes and feeds by hand; it keeps what was sent. */
export class FakeSocket implements WebSocketLike {
  readyState = 0;
  binaryType = "blob";
  onopen: WebSocketLike["onopen"] = null;
  onclose: WebSocketLike["onclose"] = null;
  onerror: WebSocketLike["onerror"] = null;
  onmessage: WebSocketLike["onmessage"] = null;
  readonly sent: Uint8Array[] = [];
  closedByClient = false;
  constructor(
    readonly url: string,
    readonly protocols: unknown = undefined,
    readonly createdAt = 0,
  ) {}
  send(data: Uint8Array) {
    this.sent.push(data);
  }
  close() {
    this.closedByClient = true;
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  refuse() {
    this.readyState = 3;
    this.onerror?.({ type: "error" });
    this.onclose?.({ code: 1006, reason: "", wasClean: false });
  }
  /** A binary frame from the server. */
  receive(bytes: Uint8Array) {
    this.onmessage?.({ data: bytes.slice().buffer });
  }
  closeFromServer(code = 1001) {
    this.readyState = 3;
    this.onclose?.({ code, reason: "", wasClean: true });
  }
}
