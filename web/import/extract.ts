// Reading one export file in the import worker: the archive's entries one at a
// time, each a gzip stream of one recipe's JSON, posted to the page in batches.
// Plain functions of the bytes and a post callback, so Node runs them as well.

import { strFromU8, unzipSync } from "fflate";
import type { ExtractBufferMessage, ImportedRecipe, ImportWorkerOutput, SkippedEntry } from "./types.ts";

export const IMPORT_BATCH_SIZE = 25;
/** The most bytes one entry may unpack to, at each layer. */
export const MAX_ENTRY_BYTES = 64 * 1024 * 1024;

export type Post = (message: ImportWorkerOutput) => void;

/** Holds the reader back while `limit` posted batches are not yet saved by the page. */
export type BatchGate = { readonly beforeBatch: () => Promise<void>; readonly saved: () => void };

export function createBatchGate(limit = 2): BatchGate {
  let unsaved = 0;
  let waiting: (() => void) | null = null;
  return {
    beforeBatch: async () => {
      while (unsaved >= limit) await new Promise<void>((resolve) => (waiting = resolve));
      unsaved++;
    },
    saved: () => {
      unsaved = Math.max(0, unsaved - 1);
      const wake = waiting;
      waiting = null;
      wake?.();
    },
  };
}

export type ExtractOptions = { readonly gate?: BatchGate; readonly maxEntryBytes?: number };

class EntryError extends Error {
  override readonly name = "EntryError";
}

const megabytes = (bytes: number): string => (bytes >= 1024 * 1024 ? `${Math.round(bytes / (1024 * 1024))} MiB` : `${bytes} bytes`);

/** The gzip stream's text, read chunk by chunk and stopped once it passes `maxBytes`. */
export async function gunzipToText(bytes: Uint8Array, maxBytes = MAX_ENTRY_BYTES): Promise<string> {
  // Shorter than one gzip member, or not starting like one: not worth a stream.
  if (bytes.length < 18 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) throw new Error("invalid gzip data");
  const reader = new Blob([bytes as Uint8Array<ArrayBuffer>]).stream().pipeThrough(new DecompressionStream("gzip")).getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > maxBytes) {
      await reader.cancel();
      throw new EntryError(`unpacks to more than ${megabytes(maxBytes)}`);
    }
    chunks.push(value);
  }
  const joined = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    joined.set(chunk, at);
    at += chunk.length;
  }
  return new TextDecoder().decode(joined);
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const optionalText = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

/** Five stars doubled to ten; anything not a finite number is unrated. */
export const importedRating = (value: unknown): number =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(10, Math.max(0, value * 2)) : 0;

/** Lines at each line feed, trimmed; empty lines and "**" headings dropped. */
export const ingredientLines = (text: string): string[] =>
  text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("**"));

export type MapResult = { readonly ok: true; readonly recipe: ImportedRecipe } | { readonly ok: false; readonly reason: string };

export function mapPaprikaRecipe(json: unknown, entry: string): MapResult {
  if (!isRecord(json)) return { ok: false, reason: "not a recipe object" };
  if (typeof json.ingredients !== "string") return { ok: false, reason: "no ingredients text" };
  const texts = {
    title: typeof json.name === "string" ? json.name : undefined,
    directions: typeof json.directions === "string" ? json.directions : undefined,
    sourceUrl: optionalText(json.source_url),
    prepTime: optionalText(json.prep_time),
    cookTime: optionalText(json.cook_time),
    totalTime: optionalText(json.total_time),
    imageData: optionalText(json.photo_data),
    description: optionalText(json.description),
    servings: optionalText(json.servings),
  };
  const present = Object.fromEntries(Object.entries(texts).filter(([, value]) => value !== undefined));
  const categories = Array.isArray(json.categories) ? json.categories.filter((c): c is string => typeof c === "string") : [];
  return {
    ok: true,
    recipe: { entry, ...present, rating: importedRating(json.rating), ingredients: ingredientLines(json.ingredients), categories },
  };
}

/** One recipe's bytes to its record; throws with the reason it cannot be read. */
async function readRecipe(bytes: Uint8Array, entry: string, maxBytes: number): Promise<ImportedRecipe> {
  let text: string;
  try {
    text = await gunzipToText(bytes, maxBytes);
  } catch (error) {
    if (error instanceof EntryError) throw error;
    throw new EntryError(`not readable gzip data (${error instanceof Error ? error.message : String(error)})`);
  }
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch {
    throw new EntryError("not JSON text");
  }
  const mapped = mapPaprikaRecipe(json, entry);
  if (!mapped.ok) throw new EntryError(mapped.reason);
  return mapped.recipe;
}

type ZipEntry = { readonly name: string; readonly index: number; readonly size: number; readonly originalSize: number };

// The central directory only: the filter declines every entry, so nothing is inflated.
function listZipEntries(bytes: Uint8Array): ZipEntry[] {
  const entries: ZipEntry[] = [];
  unzipSync(bytes, {
    filter: (file) => {
      entries.push({ name: file.name, index: entries.length, size: file.size, originalSize: file.originalSize });
      return false;
    },
  });
  return entries;
}

// Inflates the one entry at `index`; the other names are not even decoded.
function readZipEntry(bytes: Uint8Array, entry: ZipEntry, maxBytes: number): Uint8Array {
  if (entry.originalSize > maxBytes || entry.size > maxBytes) throw new EntryError(`unpacks to more than ${megabytes(maxBytes)}`);
  let position = -1;
  const files = unzipSync(bytes, {
    filenameDecoder: (name) => (++position === entry.index ? strFromU8(name) : ""),
    filter: (file) => file.name === entry.name && position === entry.index,
  });
  const data = files[entry.name];
  if (data === undefined) throw new EntryError("entry missing");
  return data;
}

const RECIPE_EXTENSION = ".paprikarecipe";
const ARCHIVE_EXTENSION = ".paprikarecipes";

async function extractPaprikaArchive(bytes: Uint8Array, post: Post, gate: BatchGate, maxBytes: number): Promise<{ count: number; skipped: SkippedEntry[] }> {
  const entries = listZipEntries(bytes).filter((entry) => entry.name.endsWith(RECIPE_EXTENSION));
  const total = entries.length;
  post({ type: "progress", progress: { phase: "extracting", total, extracted: 0 } });
  const skipped: SkippedEntry[] = [];
  let batch: ImportedRecipe[] = [];
  let count = 0;
  const flush = async () => {
    await gate.beforeBatch();
    post({ type: "batch", recipes: batch });
    batch = [];
  };
  for (const [i, entry] of entries.entries()) {
    try {
      batch.push(await readRecipe(readZipEntry(bytes, entry, maxBytes), entry.name, maxBytes));
      count++;
      if (batch.length === IMPORT_BATCH_SIZE) await flush();
      post({ type: "progress", progress: { phase: "extracting", total, extracted: i + 1, currentFile: entry.name } });
    } catch (error) {
      skipped.push({ entry: entry.name, reason: error instanceof Error ? error.message : String(error) });
    }
  }
  if (batch.length > 0) await flush();
  return { count, skipped };
}

async function extractPaprikaRecipe(bytes: Uint8Array, fileName: string, post: Post, gate: BatchGate, maxBytes: number): Promise<number> {
  post({ type: "progress", progress: { phase: "extracting", total: 1, extracted: 0 } });
  let recipe: ImportedRecipe;
  try {
    recipe = await readRecipe(bytes, fileName, maxBytes);
  } catch (error) {
    const description = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
    throw new Error(`Failed to extract recipe: ${description}`);
  }
  await gate.beforeBatch();
  post({ type: "batch", recipes: [recipe] });
  post({ type: "progress", progress: { phase: "extracting", total: 1, extracted: 1 } });
  return 1;
}

const unlimited: BatchGate = { beforeBatch: async () => undefined, saved: () => undefined };

/** Reads the file of an `extract_buffer` message; every failure ends in one `error`. */
export async function runImportExtraction(message: ExtractBufferMessage, post: Post, options: ExtractOptions = {}): Promise<void> {
  const gate = options.gate ?? unlimited;
  const maxBytes = options.maxEntryBytes ?? MAX_ENTRY_BYTES;
  try {
    if (message.provider !== "paprika") throw new Error(`Unsupported provider: ${message.provider}`);
    const name = message.fileName.toLowerCase();
    const bytes = new Uint8Array(message.buffer);
    if (name.endsWith(ARCHIVE_EXTENSION)) {
      const { count, skipped } = await extractPaprikaArchive(bytes, post, gate, maxBytes);
      post({ type: "complete", totalRecipes: count, skipped });
    } else if (name.endsWith(RECIPE_EXTENSION)) {
      const count = await extractPaprikaRecipe(bytes, message.fileName, post, gate, maxBytes);
      post({ type: "complete", totalRecipes: count, skipped: [] });
    } else {
      throw new Error(`Unsupported file type: ${message.fileName}`);
    }
  } catch (error) {
    post({ type: "error", message: error instanceof Error ? error.message : String(error) });
  }
}
