// The page's collaborators for a file import: the store and the pictures' fitting step.

import type { AppStore } from "../../model/store-setup.ts";
import type { FileImportDeps } from "../../import/file-import.ts";
import { resizeImageFileToFit } from "../recipes/images/index.ts";

type Base64Decoder = { readonly fromBase64?: (text: string) => Uint8Array<ArrayBuffer> };

/** The bytes of base64 text; throws on text that is not base64. */
export function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const native = (Uint8Array as unknown as Base64Decoder).fromBase64;
  if (native !== undefined) return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Fetching a data URL of a few megabytes takes the page seconds; decoding its base64 here takes milliseconds.
export const fitDataUrl: FileImportDeps["fitImage"] = async (source, fits) => {
  const comma = source.indexOf(",");
  return resizeImageFileToFit(new Blob([base64Bytes(source.slice(comma + 1))], { type: source.slice(5, source.indexOf(";")) }), fits);
};

export const fileImportDeps = (store: AppStore): FileImportDeps => ({ store, fitImage: fitDataUrl });
