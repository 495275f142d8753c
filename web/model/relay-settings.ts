// The relay address and token the user chose, as the store's transport address.

export const RELAY_URL_KEY = "sorbel-relay-url";
export const RELAY_TOKEN_KEY = "sorbel-relay-token";

type SettingsReader = Pick<Storage, "getItem">;

/** The relay address and its access token as "token=…"; the socket carries it in its subprotocol header instead (relay-token.ts). */
export function relayTransportUrl(storage: SettingsReader, defaultUrl: string): string {
  const stored = storage.getItem(RELAY_URL_KEY);
  const url = stored !== null && stored !== "" ? stored : defaultUrl;
  const token = storage.getItem(RELAY_TOKEN_KEY);
  if (token === null || token === "") return url;
  // A URL-safe token reads as it was typed; "&", "#" or blanks would otherwise
  // end the parameter early, and a second "?" would hide it inside another one.
  return `${url}${url.includes("?") ? "&" : "?"}token=${encodeURIComponent(token)}`;
}

export type RelaySettings = { readonly url: string; readonly token: string };

/** The stored texts as the settings screen edits them; empty when missing or unreadable. */
export function readRelaySettings(storage: () => SettingsReader): RelaySettings {
  try {
    const store = storage();
    return { url: store.getItem(RELAY_URL_KEY) ?? "", token: store.getItem(RELAY_TOKEN_KEY) ?? "" };
  } catch {
    return { url: "", token: "" };
  }
}

/** Stores both trimmed texts, an empty one removing its key; false when the storage refused. */
export function saveRelaySettings(storage: () => Pick<Storage, "setItem" | "removeItem">, settings: RelaySettings): boolean {
  try {
    const store = storage();
    for (const [key, text] of [
      [RELAY_URL_KEY, settings.url.trim()],
      [RELAY_TOKEN_KEY, settings.token.trim()],
    ] as const) {
      if (text === "") store.removeItem(key);
      else store.setItem(key, text);
    }
    return true;
  } catch {
    return false;
  }
}

/**
 * What is wrong with a typed relay address, or null when it will do: blank
 * (the default relay) or a ws:// or wss:// address with a host.
 */
export function relayUrlProblem(text: string): string | null {
  const typed = text.trim();
  if (typed === "") return null;
  let url: URL;
  try {
    url = new URL(typed);
  } catch {
    return "This is not an address: a relay address starts with wss:// or ws://, such as wss://relay.example.com.";
  }
  if (url.protocol === "http:" || url.protocol === "https:") {
    return `A relay is reached over WebSocket: start the address with ${url.protocol === "https:" ? "wss://" : "ws://"} instead of ${url.protocol}//.`;
  }
  if (url.protocol !== "ws:" && url.protocol !== "wss:") return `A relay address starts with wss:// or ws://, not ${url.protocol}.`;
  if (url.hostname === "") return "The relay address needs a host name after the //.";
  return null;
}
