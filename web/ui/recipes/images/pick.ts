// Choosing a file: the host's native dialog inside the desktop host (falling
// back to the browser's file input when it fails), else the file input.

import { isDesktopHost } from "../../foundation/host.ts";
import { hostFiles } from "./platform.ts";

export type PickedFile = {
  readonly name: string;
  readonly arrayBuffer: ArrayBuffer;
  readonly size: number;
  /** The MIME type; the empty text when unknown. */
  readonly type: string;
};

export const IMAGE_FILE_EXTENSIONS: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  heic: "image/heic",
};

export type PickOptions = { readonly title?: string; readonly accept?: readonly string[] };

/** The last segment of a path in either platform's form, or `fallback` when empty. */
export const fileNameOfPath = (path: string, fallback: string): string => path.split(/[/\\]/).pop() || fallback;

/** The MIME type by the text after the name's last "."; JPEG when unknown. */
export const imageTypeOfName = (name: string): string => {
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  return Object.hasOwn(IMAGE_FILE_EXTENSIONS, extension) ? IMAGE_FILE_EXTENSIONS[extension]! : "image/jpeg";
};

/** The host dialog's extensions: entries without a leading ".", MIME patterns left out. */
export const dialogExtensions = (accept: readonly string[]): string[] =>
  accept.filter((entry) => !entry.includes("/") && !entry.includes("*")).map((entry) => entry.replace(/^\./, ""));

// The input wants ".png"; a bare "png" would be ignored.
const inputAccept = (accept: readonly string[]): string =>
  accept.map((entry) => (entry.includes("/") || entry.startsWith(".") || entry === "" ? entry : `.${entry}`)).join(",");

export function pickFileWithInput(accept: readonly string[] = []): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = inputAccept(accept);
    input.addEventListener("change", () => resolve(input.files?.[0] ?? null), { once: true });
    input.addEventListener("cancel", () => resolve(null), { once: true });
    input.click();
  });
}

async function hostPick(title: string, filters: { name: string; extensions: string[] }[]): Promise<{ path: string; bytes: Uint8Array } | null> {
  const host = hostFiles();
  const path = await host.dialog.open({ title, filters });
  if (path === null || path === undefined) return null;
  return { path, bytes: await host.fs.readFile(path) };
}

const bufferOf = (bytes: Uint8Array): ArrayBuffer =>
  bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer
    ? bytes.buffer
    : (bytes.slice().buffer as ArrayBuffer);

export async function pickFileWithHostDialog(options: PickOptions = {}): Promise<PickedFile | null> {
  const extensions = dialogExtensions(options.accept ?? []);
  const picked = await hostPick(options.title ?? "Select a file", extensions.length > 0 ? [{ name: "Supported Files", extensions }] : []);
  if (picked === null) return null;
  return { name: fileNameOfPath(picked.path, "file"), arrayBuffer: bufferOf(picked.bytes), size: picked.bytes.byteLength, type: "" };
}

async function pickedFromInput(accept: readonly string[]): Promise<PickedFile | null> {
  const file = await pickFileWithInput(accept);
  if (file === null) return null;
  return { name: file.name, arrayBuffer: await file.arrayBuffer(), size: file.size, type: file.type };
}

// Only a failing dialog falls back; a cancelled one (null) means nothing was chosen.
async function hostOrInput(fromHost: () => Promise<PickedFile | null>, accept: readonly string[]): Promise<PickedFile | null> {
  if (!isDesktopHost()) return pickedFromInput(accept);
  try {
    return await fromHost();
  } catch (error) {
    console.warn("The host file dialog failed; using the browser's file input:", error);
    return pickedFromInput(accept);
  }
}

export function pickFile(options: PickOptions = {}): Promise<PickedFile | null> {
  return hostOrInput(() => pickFileWithHostDialog(options), options.accept ?? []);
}

export function pickImage(): Promise<PickedFile | null> {
  return hostOrInput(async () => {
    const picked = await hostPick("Select an image", [{ name: "Images", extensions: Object.keys(IMAGE_FILE_EXTENSIONS) }]);
    if (picked === null) return null;
    const name = fileNameOfPath(picked.path, "image");
    return { name, arrayBuffer: bufferOf(picked.bytes), size: picked.bytes.byteLength, type: imageTypeOfName(name) };
  }, ["image/*"]);
}
