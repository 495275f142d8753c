// Reading one export file in the import worker: the archive's entries one at a
// time, each a gzip stream of one recipe's JSON, posted to the page in batches.
// The file is a `Blob` read by parts, or bytes in memory; plain functions of it
// and a post callback, so Node runs them as well.

import { maxMutationSize } from "../store/core/limits.ts";
import type { ExtractMessage, ImportedRecipe, ImportWorkerOutput } from "./types.ts";
import {
  blobSource,
  bytesSource,
  isArchiveMetadata,
  listZipEntries,
  openZipEntry,
  SourceReadError,
  ZipEntryError,
  type ByteSource,
  type ByteStream,
  type ZipEntry,
} from "./zip-reader.ts";

export const IMPORT_BATCH_SIZE = 25;
/** The most bytes one entry may unpack to, at each layer. */
export const MAX_ENTRY_BYTES = 64 * 1024 * 1024;
/** A batch is posted early once its records weigh this much (photos), so the page holds little at once. */
export const IMPORT_BATCH_BYTES = 4 * 1024 * 1024;
/**
 * What a whole import may unpack to: this many times the file, and never less than
 * the floor. Recipe text packs a few times smaller and photos hardly at all, so a
 * real export stays far below; a file built of bombs stops here.
 */
export const INFLATE_RATIO = 40;
export const INFLATE_FLOOR_BYTES = 4 * MAX_ENTRY_BYTES;
/** More ingredient lines or categories than any real recipe has: a record built to swamp the page. */
export const MAX_RECIPE_LINES = 2000;
export const MAX_RECIPE_CATEGORIES = 2000;
/** A text longer than the store's write limit can never be saved, so it is not sent on. */
export const MAX_TEXT_FIELD = maxMutationSize;

export const inflateBudget = (fileSize: number): number => Math.max(INFLATE_FLOOR_BYTES, INFLATE_RATIO * fileSize);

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

export type ExtractOptions = {
  readonly gate?: BatchGate;
  readonly maxEntryBytes?: number;
  readonly batchBytes?: number;
  /** The bytes the whole import may unpack to; `inflateBudget` of the file by default. */
  readonly inflateBytes?: number;
};

/** The bytes left for the rest of the import to unpack. */
type Budget = { left: number };

class EntryError extends Error {
  override readonly name = "EntryError";
}

/** The whole import passed a bound: it ends, whatever entry it was at. */
class ImportBoundError extends Error {
  override readonly name = "ImportBoundError";
}

const megabytes = (bytes: number): string => (bytes >= 1024 * 1024 ? `${Math.round(bytes / (1024 * 1024))} MiB` : `${bytes} bytes`);

/** The text of a gzip stream, read chunk by chunk and stopped once it passes `maxBytes` or the import's budget. */
export async function gunzipStreamToText(input: ByteStream, maxBytes = MAX_ENTRY_BYTES, budget: Budget = { left: Infinity }): Promise<string> {
  const reader = input.pipeThrough(new DecompressionStream("gzip")).getReader();
  // Decoded as it comes, so the inflated bytes and their text are not both held whole.
  const decoder = new TextDecoder();
  const parts: string[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    budget.left -= value.length;
    if (total > maxBytes || budget.left < 0) {
      await reader.cancel().catch(() => undefined);
      if (total > maxBytes) throw new EntryError(`unpacks to more than ${megabytes(maxBytes)}`);
      throw new ImportBoundError("The file unpacks to far more than a recipe export of its size: it was stopped as damaged or hostile");
    }
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return parts.join("");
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

const overLimit = (count: number, what: string, limit: number) => `has ${count} ${what}, more than the ${limit} a recipe may have`;

export function mapPaprikaRecipe(json: unknown, entry: string): MapResult {
  if (!isRecord(json)) return { ok: false, reason: "not a recipe object" };
  if (typeof json.ingredients !== "string") return { ok: false, reason: "no ingredients text" };
  for (const key of ["name", "directions", "description", "source_url", "prep_time", "cook_time", "total_time", "servings"]) {
    const value = json[key];
    if (typeof value === "string" && value.length > MAX_TEXT_FIELD) return { ok: false, reason: `its ${key} is longer than the ${MAX_TEXT_FIELD} characters the store can take` };
  }
  const lines = ingredientLines(json.ingredients);
  if (lines.length > MAX_RECIPE_LINES) return { ok: false, reason: overLimit(lines.length, "ingredient lines", MAX_RECIPE_LINES) };
  const listed = Array.isArray(json.categories) ? json.categories : [];
  if (listed.length > MAX_RECIPE_CATEGORIES) return { ok: false, reason: overLimit(listed.length, "categories", MAX_RECIPE_CATEGORIES) };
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
  const categories = listed.filter((c): c is string => typeof c === "string");
  return { ok: true, recipe: { entry, ...present, rating: importedRating(json.rating), ingredients: lines, categories } };
}

/** One recipe's gzip stream to its record; throws with the reason it cannot be read. */
async function readRecipe(open: () => Promise<ByteStream>, entry: string, limits: Limits): Promise<ImportedRecipe> {
  let text: string;
  try {
    text = await gunzipStreamToText(await open(), limits.maxBytes, limits.budget);
  } catch (error) {
    if (error instanceof EntryError || error instanceof SourceReadError || error instanceof ImportBoundError) throw error;
    if (error instanceof ZipEntryError) throw new EntryError(error.message);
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

// Roughly what a record weighs in a message: its photo and longest texts.
const recordWeight = (recipe: ImportedRecipe): number =>
  (recipe.imageData?.length ?? 0) + (recipe.directions?.length ?? 0) + (recipe.description?.length ?? 0) + recipe.ingredients.join("").length;

const RECIPE_EXTENSION = ".paprikarecipe";
const ARCHIVE_EXTENSION = ".paprikarecipes";

/** The archive's recipe entries: the recipe extension, written in lower case, and no metadata beside them. */
export const recipeEntries = (entries: readonly ZipEntry[]): ZipEntry[] =>
  entries.filter((entry) => entry.name.endsWith(RECIPE_EXTENSION) && !isArchiveMetadata(entry.name));

type Limits = { readonly maxBytes: number; readonly batchBytes: number; readonly budget: Budget };

const reasonOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

async function extractPaprikaArchive(source: ByteSource, post: Post, gate: BatchGate, limits: Limits): Promise<number> {
  const entries = recipeEntries(await listZipEntries(source));
  const total = entries.length;
  post({ type: "progress", progress: { phase: "extracting", total, extracted: 0 } });
  let batch: ImportedRecipe[] = [];
  let weight = 0;
  let count = 0;
  const flush = async () => {
    if (batch.length === 0) return;
    await gate.beforeBatch();
    post({ type: "batch", recipes: batch });
    batch = [];
    weight = 0;
  };
  for (const [i, entry] of entries.entries()) {
    try {
      if (entry.size > limits.maxBytes || entry.compressedSize > limits.maxBytes) throw new EntryError(`unpacks to more than ${megabytes(limits.maxBytes)}`);
      const recipe = await readRecipe(() => openZipEntry(source, entry), entry.name, limits);
      batch.push(recipe);
      weight += recordWeight(recipe);
      count++;
      // Photos make records large: a batch is also cut by weight, so the page never holds much at once.
      if (batch.length === IMPORT_BATCH_SIZE || weight >= limits.batchBytes) await flush();
    } catch (error) {
      if (error instanceof SourceReadError || error instanceof ImportBoundError) {
        // What was read before the end is still saved.
        await flush();
        throw error;
      }
      // The recipes before it go first, so the page counts and reports in the archive's order.
      await flush();
      post({ type: "skipped", entry: entry.name, reason: reasonOf(error) });
    }
    post({ type: "progress", progress: { phase: "extracting", total, extracted: i + 1, currentFile: entry.name } });
  }
  await flush();
  return count;
}

async function extractPaprikaRecipe(source: ByteSource, fileName: string, post: Post, gate: BatchGate, limits: Limits): Promise<number> {
  post({ type: "progress", progress: { phase: "extracting", total: 1, extracted: 0 } });
  let recipe: ImportedRecipe;
  try {
    recipe = await readRecipe(async () => source.stream(0, source.size), fileName, limits);
  } catch (error) {
    if (error instanceof SourceReadError) throw error;
    const description = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
    throw new Error(`Failed to extract recipe: ${description}`);
  }
  await gate.beforeBatch();
  post({ type: "batch", recipes: [recipe] });
  post({ type: "progress", progress: { phase: "extracting", total: 1, extracted: 1 } });
  return 1;
}

const unlimited: BatchGate = { beforeBatch: async () => undefined, saved: () => undefined };

const sourceOf = (message: ExtractMessage): ByteSource =>
  message.type === "extract_file" ? blobSource(message.file) : bytesSource(new Uint8Array(message.buffer));

/** Reads the file of an `extract_buffer` or `extract_file` message; every failure ends in one `error`. */
export async function runImportExtraction(message: ExtractMessage, post: Post, options: ExtractOptions = {}): Promise<void> {
  const gate = options.gate ?? unlimited;
  const maxBytes = options.maxEntryBytes ?? MAX_ENTRY_BYTES;
  const batchBytes = options.batchBytes ?? IMPORT_BATCH_BYTES;
  try {
    if (message.provider !== "paprika") throw new Error(`Unsupported provider: ${message.provider}`);
    const name = message.fileName.toLowerCase();
    const source = sourceOf(message);
    const limits: Limits = { maxBytes, batchBytes, budget: { left: options.inflateBytes ?? inflateBudget(source.size) } };
    if (name.endsWith(ARCHIVE_EXTENSION)) {
      post({ type: "complete", totalRecipes: await extractPaprikaArchive(source, post, gate, limits) });
    } else if (name.endsWith(RECIPE_EXTENSION)) {
      post({ type: "complete", totalRecipes: await extractPaprikaRecipe(source, message.fileName, post, gate, limits) });
    } else {
      throw new Error(`Unsupported file type: ${message.fileName}`);
    }
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    post({ type: "error", message: error instanceof SourceReadError ? `Failed to read file: ${text}` : text });
  }
}
