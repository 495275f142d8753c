// The relay token travels in the WebSocket subprotocol header, not in the
// address: a browser writes the address of every failed connection to its
// console and log, but not the header. The stored transport address keeps the
// "token=" parameter (older relays read it there); it is taken out here, just
// before the socket is made.

/** The protocol this device speaks; the relay names it back when it accepts. */
export const RELAY_SUBPROTOCOL = "sorbel.v1";
const TOKEN_PREFIX = "token.";

const decodeOnce = (raw: string): string => {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
};

/** Unpadded base64url of the text's UTF-8 bytes: every character is allowed in a subprotocol name. */
export const tokenProtocol = (token: string): string => {
  let binary = "";
  for (const byte of new TextEncoder().encode(token)) binary += String.fromCharCode(byte);
  return TOKEN_PREFIX + btoa(binary).replaceAll("+", "-").replaceAll("/", "_").replace(/=+$/, "");
};

export type SocketAddress = { readonly url: string; readonly protocols?: string | string[] };

/**
 * The address without its "token=" parameters and the protocols that carry the
 * last one instead, as the relay reads it: percent-decoded once. Without a
 * token both are as given.
 */
export function carryTokenInProtocols(url: string, protocols?: string | string[]): SocketAddress {
  const query = url.indexOf("?");
  if (query === -1) return protocols === undefined ? { url } : { url, protocols };
  const kept: string[] = [];
  let token: string | undefined;
  for (const parameter of url.slice(query + 1).split(/[&?]/)) {
    if (parameter.startsWith("token=")) token = decodeOnce(parameter.slice("token=".length));
    else if (parameter !== "") kept.push(parameter);
  }
  if (token === undefined) return protocols === undefined ? { url } : { url, protocols };
  const base = url.slice(0, query);
  const given = protocols === undefined ? [] : typeof protocols === "string" ? [protocols] : protocols;
  const offered = [RELAY_SUBPROTOCOL, ...given.filter((p) => p !== RELAY_SUBPROTOCOL)];
  if (token !== "") offered.push(tokenProtocol(token));
  return { url: kept.length === 0 ? base : `${base}?${kept.join("&")}`, protocols: offered };
}
