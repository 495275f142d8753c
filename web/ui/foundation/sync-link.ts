// Sync links in the page's own address: a recovery phrase in base64, in the
// fragment after "mnemonic=" or in the query as `sync` (else `mnemonic`).

export const SYNC_LINK_QUESTION =
  "A sync link was detected. Would you like to sync your data with this device? This will replace your current data.";
export const SYNCING_MESSAGE = "Syncing data...";

const FRAGMENT_MARK = "mnemonic=";
const LINK_PARAMS = ["sync", "mnemonic"] as const;
const MIN_WORDS = 12;

/** Standard base64 as `atob` reads it (blanks skipped, padding optional); "" when it is not base64. */
export function decodeSyncLinkParam(value: string): string {
  try {
    return atob(value);
  } catch {
    return "";
  }
}

type LinkLocation = { readonly pathname: string; readonly search: string; readonly hash: string };

/** The decoded text a location carries as a sync link, "" when it carries none. */
export function syncLinkCandidate({ search, hash }: Pick<LinkLocation, "search" | "hash">): string {
  const at = hash.indexOf(FRAGMENT_MARK);
  if (at >= 0) {
    const rest = hash.slice(at + FRAGMENT_MARK.length);
    const end = rest.indexOf(FRAGMENT_MARK);
    const text = end >= 0 ? rest.slice(0, end) : rest;
    const candidate = text === "" ? "" : decodeSyncLinkParam(text);
    if (candidate !== "") return candidate;
  }
  if (search === "" || search === "?") return "";
  const params = new URLSearchParams(search);
  const sync = params.get("sync");
  const value = sync !== null && sync !== "" ? sync : params.get("mnemonic");
  return value === null ? "" : decodeSyncLinkParam(value);
}

export type SyncLinkFinding =
  | { readonly kind: "none" }
  | { readonly kind: "invalid" }
  | { readonly kind: "ask"; readonly phrase: string };

/**
 * What the sync-link test makes of a location. A candidate of twelve or more
 * words that is no recovery phrase is "invalid": asking about it would only
 * lead to an error after a yes.
 */
export function examineSyncLink(location: Pick<LinkLocation, "search" | "hash">, isPhrase: (text: string) => boolean): SyncLinkFinding {
  const candidate = syncLinkCandidate(location);
  if (candidate === "" || candidate.split(" ").length < MIN_WORDS) return { kind: "none" };
  return isPhrase(candidate) ? { kind: "ask", phrase: candidate } : { kind: "invalid" };
}

/** The query without the sync link's parameters (so a phrase is never saved or left in the address). */
export function withoutSyncParams(search: string): string {
  const params = new URLSearchParams(search);
  if (!LINK_PARAMS.some((name) => params.has(name))) return search;
  for (const name of LINK_PARAMS) params.delete(name);
  const rest = params.toString();
  return rest === "" ? "" : `?${rest}`;
}

/** The location with the sync link taken out of its query and fragment. */
export function withoutSyncLink({ pathname, search, hash }: LinkLocation): LinkLocation {
  return { pathname, search: withoutSyncParams(search), hash: hash.includes(FRAGMENT_MARK) ? "" : hash };
}
