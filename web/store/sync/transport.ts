// Relay endpoints and the owners whose data is synchronised through them.

import type { OwnerId } from "../core/id.ts";
import type { OwnerEncryptionKey, OwnerWriteKey } from "./owner.ts";

/** One relay endpoint; transports with the same key share one connection. */
export interface Transport {
  readonly type: "WebSocket";
  readonly url: string;
}

export const transportKey = (transport: Transport): string => `${transport.type}:${transport.url}`;

/** Cuts the query, where the access token travels: the only form of an address that is logged or put into errors. */
export const redactUrl = (url: string): string => {
  const query = url.indexOf("?");
  return query === -1 ? url : url.slice(0, query);
};

export const redactTransport = (transport: Transport): Transport => ({ type: transport.type, url: redactUrl(transport.url) });

/** An owner whose data is synchronised; without `transports` it uses the store's configured ones. */
export interface SyncOwner {
  readonly id: OwnerId;
  readonly encryptionKey: OwnerEncryptionKey;
  /** Without it the owner only receives. */
  readonly writeKey?: OwnerWriteKey;
  readonly transports?: readonly Transport[];
}
