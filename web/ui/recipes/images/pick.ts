// Choosing a file: the host's native dialog inside the desktop host (falling
// back to the browser's file input when it fails), else the file input.

import { isDesktopHost } from "../../foundation/host.ts";
import { hostFiles } from "./platform.ts";

export type PickedFile = {
  readonly name: string;
  /** The bytes as a browser file of this name and type; read them with `file.arrayBuffer()` or by `file.slice`. */
  readonly file: File;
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

// The host reads the chosen file in pieces into a Blob the browser holds, so
// a file of hundreds of megabytes neither crosses as one message nor sits in
// the page's heap.
async function hostPick(
  title: string,
  filters: { name: string; extensions: string[] }[],
  nameFallback: string,
  typeOf: (name: string) => string,
): Promise<PickedFile | null> {
  const host = hostFiles();
  const path = await host.dialog.open({ title, filters });
  if (path === null || path === undefined) return null;
  const name = fileNameOfPath(path, nameFallback);
  const type = typeOf(name);
  const file = new File([await host.fs.readFileBlob(path, type)], name, { type });
  return { name, file, size: file.size, type };
}

export async function pickFileWithHostDialog(options: PickOptions = {}): Promise<PickedFile | null> {
  const extensions = dialogExtensions(options.accept ?? []);
  const filters = extensions.length > 0 ? [{ name: "Supported Files", extensions }] : [];
  return hostPick(options.title ?? "Select a file", filters, "file", () => "");
}

async function pickedFromInput(accept: readonly string[]): Promise<PickedFile | null> {
  const file = await pickFileWithInput(accept);
  if (file === null) return null;
  return { name: file.name, file, size: file.size, type: file.type };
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
  return hostOrInput(
    () => hostPick("Select an image", [{ name: "Images", extensions: Object.keys(IMAGE_FILE_EXTENSIONS) }], "image", imageTypeOfName),
    ["image/*"],
  );
}
