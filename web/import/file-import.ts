// A file import on the page: the worker reads the file, the page saves each
// batch it sends while it reads on, and one answer sums up what came in.
//
// The rows of one worker batch (at most 25 recipes) go to the store as one
// batch and their pictures as one more: the store re-runs every subscribed
// query after each batch, so a batch per recipe would be far too slow.

import type { InsertDeps } from "./insert.ts";
import { importedImageRow, prepareImportedRecipe, queuePreparedRecipe, recipeName, type ImageRowValues, type PreparedRecipe } from "./insert.ts";
import { readImportOptions, type OptionStorage } from "./options.ts";
import { findProviderForFile, findProviderForFileName } from "./providers.ts";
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

export type FileImportDeps = InsertDeps & {
  readonly createWorker?: () => ImportWorkerPort;
  readonly waitForIdle?: () => Promise<void>;
  readonly storage?: OptionStorage;
};

export type ImportFile = File | { readonly name: string; readonly arrayBuffer: ArrayBuffer };
export type ImportFileOptions = { readonly onProgress?: (progress: ImportProgress) => void; readonly provider?: string };

const isBrowserFile = (file: ImportFile): file is File => typeof Blob !== "undefined" && file instanceof Blob;
const describe = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export async function importRecipeFile(file: ImportFile, options: ImportFileOptions, deps: FileImportDeps): Promise<ImportResult> {
  const name = file.name;
  const provider = options.provider ?? (isBrowserFile(file) ? findProviderForFile(file) : findProviderForFileName(name));
  if (provider === undefined) return { success: false, imported: 0, failed: 0, errors: [`Unsupported file type: ${name}`] };
  const importOptions = readImportOptions(deps.storage);
  const idle = deps.waitForIdle ?? waitForIdle;
  const worker = (deps.createWorker ?? createImportWorker)();

  let total = 0;
  let imported = 0;
  let failed = 0;
  const errors: string[] = [];
  const queue: ImportedRecipe[][] = [];
  let completed = false;
  let draining = false;
  let stopped = false;
  let answer: (result: ImportResult) => void = () => undefined;
  const answered = new Promise<ImportResult>((resolve) => (answer = resolve));

  const report = (currentRecipe: string) =>
    options.onProgress?.({ phase: "inserting", total, inserted: imported + failed, currentRecipe });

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

  const saveBatch = async (batch: readonly ImportedRecipe[], sincePause: { count: number }) => {
    const ready: { readonly record: ImportedRecipe; readonly prepared: PreparedRecipe }[] = [];
    for (const record of batch) {
      if ((imported + failed) % IMPORT_PROGRESS_EVERY === 0) report(recipeName(record));
      const prepared = prepareImportedRecipe(record, importOptions, deps);
      if (prepared === null) {
        failed++;
        errors.push(`Failed to import: ${recipeName(record)}`);
      } else {
        imported++;
        ready.push({ record, prepared });
      }
      if (++sincePause.count === IMPORT_INSERT_YIELD_EVERY) {
        sincePause.count = 0;
        await idle();
      }
    }
    // No await in between: one store batch for every row of the worker batch.
    const ids = ready.map(({ prepared }) => queuePreparedRecipe(deps.store, prepared));
    const images: ImageRowValues[] = [];
    for (const [i, { record, prepared }] of ready.entries()) {
      const leftOut = [...prepared.leftOut];
      if (record.imageData !== undefined) {
        const row = await importedImageRow(ids[i]!, prepared.recipe.title, record.imageData, deps);
        if (row === null) leftOut.push("the photo");
        else images.push(row);
      }
      if (leftOut.length > 0) errors.push(`Imported in part: ${prepared.recipe.title} (${leftOut.join(", ")} left out)`);
    }
    for (const row of images) deps.store.insert("images", row);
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
      console.error("Error inserting recipe:", error);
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

  let buffer: ArrayBuffer;
  if (isBrowserFile(file)) {
    try {
      buffer = await file.arrayBuffer();
    } catch (error) {
      stopped = true;
      worker.terminate();
      return { success: false, imported: 0, failed: 0, errors: [`Failed to read file: ${describe(error)}`] };
    }
  } else {
    buffer = file.arrayBuffer;
  }
  worker.postMessage({ type: "extract_buffer", buffer, fileName: name, provider }, [buffer]);
  return answered;
}
