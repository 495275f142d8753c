// A file import on the page: the worker reads the file, the page saves each
// batch it sends while it reads on, and one answer sums up what came in.
//
// The rows of one worker batch (at most 25 recipes) go to the store as one
// batch: the store re-runs every subscribed query after each batch, so a batch
// per recipe would be far too slow. Pictures follow one by one as each is
// downscaled, which takes far longer than the store's batch.

import type { InsertDeps } from "./insert.ts";
import { importedImageRow, prepareImportedRecipe, queuePreparedRecipe, recipeName, type PreparedRecipe } from "./insert.ts";
import { readImportOptions, type OptionStorage } from "./options.ts";
import { findProviderForFile, findProviderForFileName } from "./providers.ts";
import type { RecipeId } from "../model/schema.ts";
import type { ImportedRecipe, ImportProgress, ImportResult, ImportWorkerInput, ImportWorkerOutput } from "./types.ts";

export const IMPORT_INSERT_YIELD_EVERY = 5;
export const IMPORT_IDLE_TIMEOUT_MS = 50;
export const IMPORT_PROGRESS_EVERY = 3;

/** The part of a worker an import uses. */
export type ImportWorkerPort = {
  postMessage(message: ImportWorkerInput, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: { readonly data: ImportWorkerOutput }) => void) | null;
  onerror: ((event: { readonly message?: string }) => void) | null;
};

export function createImportWorker(): ImportWorkerPort {
  return new Worker(new URL("./import.worker.ts", import.meta.url), { type: "module", name: "import" }) as unknown as ImportWorkerPort;
}

/** An idle period of the page, at most 50 ms; a 50 ms timer where there are no idle callbacks. */
export const waitForIdle = (): Promise<void> =>
  new Promise((resolve) => {
    if (typeof requestIdleCallback === "function") requestIdleCallback(() => resolve(), { timeout: IMPORT_IDLE_TIMEOUT_MS });
    else setTimeout(resolve, IMPORT_IDLE_TIMEOUT_MS);
  });

type PageScheduler = { readonly yield?: () => Promise<void> };

/**
 * Lets the page's waiting work (input, painting) run, and nothing more: a busy page
 * grants an idle callback only at its time-out, which would make the pause the bulk
 * of an import. The scheduler's own yield where there is one, else one task.
 */
export function yieldToPage(): Promise<void> {
  const scheduler = (globalThis as { scheduler?: PageScheduler }).scheduler;
  if (typeof scheduler?.yield === "function") return scheduler.yield();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

export type FileImportDeps = InsertDeps & {
  readonly createWorker?: () => ImportWorkerPort;
  /** The pause after every few recipes saved; `yieldToPage` by default. */
  readonly pause?: () => Promise<void>;
  readonly storage?: OptionStorage;
};

/**
 * A browser file (input or drop), a host-picked file as a `Blob` read by parts, or a
 * host-picked file's bytes.
 */
export type ImportFile =
  | File
  | { readonly name: string; readonly blob: Blob }
  | { readonly name: string; readonly arrayBuffer: ArrayBuffer };
export type ImportFileOptions = { readonly onProgress?: (progress: ImportProgress) => void; readonly provider?: string };

const isBrowserFile = (file: ImportFile): file is File => typeof Blob !== "undefined" && file instanceof Blob;
const contentOf = (file: ImportFile): { readonly blob: Blob } | { readonly buffer: ArrayBuffer } =>
  isBrowserFile(file) ? { blob: file } : "blob" in file ? { blob: file.blob } : { buffer: file.arrayBuffer };
const describe = (error: unknown): string => (error instanceof Error ? error.message : String(error));

type Ready = { readonly record: ImportedRecipe; readonly prepared: PreparedRecipe; readonly id: RecipeId };

export async function importRecipeFile(file: ImportFile, options: ImportFileOptions, deps: FileImportDeps): Promise<ImportResult> {
  const name = file.name;
  const provider = options.provider ?? (isBrowserFile(file) ? findProviderForFile(file) : findProviderForFileName(name));
  if (provider === undefined) return { success: false, imported: 0, failed: 0, errors: [`Unsupported file type: ${name}`] };
  const importOptions = readImportOptions(deps.storage);
  const pause = deps.pause ?? yieldToPage;
  const worker = (deps.createWorker ?? createImportWorker)();

  let total = 0;
  let imported = 0;
  let failed = 0;
  // Recipes whose rows, photo included, the store has taken: what "inserted" shows.
  let taken = 0;
  // Recipes handled so far, to report before every third.
  let position = 0;
  const errors: string[] = [];
  const queue: ImportedRecipe[][] = [];
  let completed = false;
  let draining = false;
  let stopped = false;
  let answer: (result: ImportResult) => void = () => undefined;
  const answered = new Promise<ImportResult>((resolve) => (answer = resolve));

  const report = (currentRecipe: string) =>
    options.onProgress?.({ phase: "inserting", total, inserted: taken + failed, currentRecipe });

  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    stopped = true;
    worker.terminate();
    answer({ success: failed === 0, imported, failed, errors: [...errors] });
  };
  // Answers only once the drain has saved what it holds, so every saved recipe is counted.
  const finishWhenDrained = () => {
    if (!draining && queue.length === 0 && (completed || stopped)) finish();
  };
  const fail = (message: string) => {
    if (stopped) return;
    stopped = true;
    worker.terminate();
    failed++;
    errors.push(message);
    finishWhenDrained();
  };
  const failRecipe = (record: ImportedRecipe, error?: unknown) => {
    failed++;
    errors.push(`Failed to import: ${recipeName(record)}${error === undefined ? "" : ` (${describe(error)})`}`);
  };

  const saveBatch = async (batch: readonly ImportedRecipe[], sincePause: { count: number }) => {
    const checked: { readonly record: ImportedRecipe; readonly prepared: PreparedRecipe }[] = [];
    for (const record of batch) {
      if (position++ % IMPORT_PROGRESS_EVERY === 0) report(recipeName(record));
      const prepared = prepareImportedRecipe(record, importOptions, deps);
      if (prepared === null) failRecipe(record);
      else checked.push({ record, prepared });
      if (++sincePause.count === IMPORT_INSERT_YIELD_EVERY) {
        sincePause.count = 0;
        await pause();
      }
    }
    // No await in between: one store batch for every row of the worker batch.
    const ready: Ready[] = [];
    for (const { record, prepared } of checked) {
      try {
        ready.push({ record, prepared, id: queuePreparedRecipe(deps.store, prepared) });
        imported++;
      } catch (error) {
        (deps.console ?? console).error("Error inserting recipe:", error);
        failRecipe(record, error);
      }
    }
    taken += ready.filter(({ record }) => record.imageData === undefined).length;
    // Each photo is written as soon as it is downscaled, which takes a while, so it is counted and reported one by one.
    for (const { record, prepared, id } of ready) {
      const leftOut = [...prepared.leftOut];
      if (record.imageData !== undefined) {
        report(prepared.recipe.title);
        const row = await importedImageRow(id, prepared.recipe.title, record.imageData, deps);
        if (row === null) leftOut.push("the photo");
        else deps.store.insert("images", row);
        taken++;
      }
      if (leftOut.length > 0) errors.push(`Imported in part: ${prepared.recipe.title} (${leftOut.join(", ")} left out)`);
    }
  };

  const drain = async () => {
    if (draining) return;
    draining = true;
    const sincePause = { count: 0 };
    try {
      while (queue.length > 0) {
        await saveBatch(queue.shift()!, sincePause);
        if (!stopped) worker.postMessage({ type: "batch_saved" });
      }
      report("");
    } catch (error) {
      // Nothing may leave the import without an answer: it ends here, with what was saved counted.
      (deps.console ?? console).error("Error inserting recipe:", error);
      queue.length = 0;
      fail(`Failed to import: ${describe(error)}`);
    } finally {
      draining = false;
      finishWhenDrained();
    }
  };

  worker.onmessage = ({ data: message }) => {
    if (stopped) return;
    switch (message.type) {
      case "progress":
        options.onProgress?.(message.progress);
        break;
      case "batch":
        queue.push([...message.recipes]);
        void drain();
        break;
      case "complete":
        total = message.totalRecipes;
        for (const { entry, reason } of message.skipped) {
          failed++;
          errors.push(`Failed to import: ${entry} (${reason})`);
        }
        completed = true;
        finishWhenDrained();
        break;
      case "error":
        fail(message.message);
        break;
    }
  };
  worker.onerror = (event) => fail(`Worker error: ${event.message ?? "the import worker stopped"}`);

  const content = contentOf(file);
  if ("blob" in content) {
    const { blob } = content;
    // The worker reads the file by parts; one byte read here tells at once whether it can be read at all.
    try {
      await blob.slice(0, 1).arrayBuffer();
    } catch (error) {
      stopped = true;
      worker.terminate();
      return { success: false, imported: 0, failed: 0, errors: [`Failed to read file: ${describe(error)}`] };
    }
    worker.postMessage({ type: "extract_file", file: blob, fileName: name, provider });
  } else {
    worker.postMessage({ type: "extract_buffer", buffer: content.buffer, fileName: name, provider }, [content.buffer]);
  }
  return answered;
}
