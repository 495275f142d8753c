// The relay address and token the user chose, as the store's transport address.

export const RELAY_URL_KEY = "sorbel-relay-url";
export const RELAY_TOKEN_KEY = "sorbel-relay-token";

type SettingsReader = Pick<Storage, "getItem">;

/** The relay address and its access token: the token is appended as "token=…". */
export function relayTransportUrl(storage: SettingsReader, defaultUrl: string): string {
  const stored = storage.getItem(RELAY_URL_KEY);
  const url = stored !== null && stored !== "" ? stored : defaultUrl;
  const token = storage.getItem(RELAY_TOKEN_KEY);
  if (token === null || token === "") return url;
  // A URL-safe token reads as it was typed; "&", "#" or blanks would otherwise
  // end the parameter early, and a second "?" would hide it inside another one.
  return `${url}${url.includes("?") ? "&" : "?"}token=${encodeURIComponent(token)}`;
}
