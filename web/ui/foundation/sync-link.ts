// Sync links: a recovery phrase in base64, in the fragment after "mnemonic="
// or in the query. In the page's own address the query names it `sync` (else
// `mnemonic`); a scanned code is a link or the bare base64.

export const SYNC_LINK_QUESTION =
  "A sync link was detected. Would you like to sync your data with this device? This will replace your current data.";
export const SYNCING_MESSAGE = "Syncing data...";
/** Said with the question, so what a yes does is plain however the link arrived. */
export const SYNC_LINK_CONSEQUENCE =
  "The recipes on this device will be replaced by the recipes of the account this link belongs to. This cannot be undone.";
/** The question as one text, for the host's native confirmation (Cancel is its default there). */
export const SYNC_LINK_PROMPT = `${SYNC_LINK_QUESTION}\n\n${SYNC_LINK_CONSEQUENCE}`;

const FRAGMENT_MARK = "mnemonic=";
const LINK_PARAMS = ["sync", "mnemonic"] as const;
const MIN_WORDS = 12;

/** Build setting: the product's web address (scheme and host, no trailing "/"). */
export const PRODUCT_WEB_URL: string = import.meta.env.VITE_PRODUCT_WEB_URL ?? "";

/** Standard base64 of the text's characters taken as single bytes (phrases are ASCII). */
export function encodeSyncCode(text: string): string {
  return btoa(text);
}

/** Standard base64 as `atob` reads it (blanks skipped, padding optional); "" when it is not base64. */
export function decodeSyncCode(value: string): string {
  try {
    return atob(value);
  } catch {
    return "";
  }
}

/** The link another device opens or scans; "" while the phrase is unknown. */
export function syncLinkFor(phrase: string): string {
  return phrase === "" ? "" : `${PRODUCT_WEB_URL}/sync#mnemonic=${encodeSyncCode(phrase)}`;
}

const QUERY_MARK = "?mnemonic=";

/**
 * The phrase a scanned text carries: "" when a link's value does not decode,
 * null when there is no code at all. Only the bare form must have twelve words;
 * what a link carries is left to the phrase check of the restore.
 */
export function parseSyncCode(scanned: string): string | null {
  try {
    const fragment = scanned.split(`#${FRAGMENT_MARK}`);
    if (fragment.length > 1) return decodeSyncCode(fragment[1]!);
    const at = scanned.indexOf(QUERY_MARK);
    if (at >= 0) {
      const value = scanned.slice(at + QUERY_MARK.length).split("&")[0]!;
      return value === "" ? null : decodeSyncCode(value);
    }
    const bare = decodeSyncCode(scanned);
    return bare.split(" ").length >= MIN_WORDS ? bare : null;
  } catch {
    return null;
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
    const candidate = text === "" ? "" : decodeSyncCode(text);
    if (candidate !== "") return candidate;
  }
  if (search === "" || search === "?") return "";
  const params = new URLSearchParams(search);
  const sync = params.get("sync");
  const value = sync !== null && sync !== "" ? sync : params.get("mnemonic");
  return value === null ? "" : decodeSyncCode(value);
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

/** What an opened program link carries as a sync link, by the same rules as the page's address. */
export function openedLinkSyncFinding(url: string, isPhrase: (text: string) => boolean): SyncLinkFinding {
  let link: URL;
  try {
    link = new URL(url);
  } catch {
    return { kind: "none" };
  }
  return examineSyncLink({ search: link.search, hash: link.hash }, isPhrase);
}
