// The mobile shell's update manifest on the update server. Inactive in this
// program, which ships no shell; kept so the same interface code serves both.

/** The update server; a build setting, empty in test builds. */
export const UPDATE_SERVER_URL: string = (import.meta.env.VITE_UPDATE_SERVER_URL ?? "").replace(/\/+$/, "");

export const MOBILE_UPDATE_MANIFEST_URL = UPDATE_SERVER_URL === "" ? "" : `${UPDATE_SERVER_URL}/mobile/updates.json`;

export type UpdateManifest = { readonly version: string; readonly url: string };

type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

/** Reads the manifest afresh; a status outside 2xx or a malformed manifest is an error. */
export async function fetchUpdateManifest(address = MOBILE_UPDATE_MANIFEST_URL, fetcher: Fetch = fetch): Promise<UpdateManifest> {
  if (address === "") throw new Error("No update server is configured");
  const response = await fetcher(address, { cache: "no-cache" });
  if (!response.ok) throw new Error(`Failed to fetch update manifest: ${response.status}`);
  const body: unknown = await response.json();
  if (typeof body !== "object" || body === null) throw new Error("The update manifest is not an object");
  const { version, url } = body as Record<string, unknown>;
  if (typeof version !== "string" || typeof url !== "string") throw new Error("The update manifest has no version or address");
  // The shell runs what it downloads: never from a plain-text or odd address.
  if (!url.startsWith("https://")) throw new Error("The update bundle's address is not https");
  return { version, url };
}
