// A file import on the page: the worker reads the file, the page saves each
// batch it sends while it reads on, and one answer sums up what came in.
//
// The rows of one worker batch (at most 25 recipes) go to the store as one
// batch: the store re-runs every subscribed query after each batch, so a batch
// per recipe would be far too slow. A photo is downscaled before its recipe is
// queued, so a recipe reaches the store with every row it has, or not at all.

import type { InsertDeps } from "./insert.ts";
import { importedImage, prepareImportedRecipe, queuePreparedRecipe, recipeName, type PreparedRecipe } from "./insert.ts";
import { readImportOptions, type OptionStorage } from "./options.ts";
import { findProviderForFile, findProviderForFileName } from "./providers.ts";
import type { ImportedRecipe, ImportProgress, ImportResult, ImportWorkerInput, ImportWorkerOutput } from "./types.ts";

export const IMPORT_INSERT_YIELD_EVERY = 5;
/**
 * Recipes queued in one store batch. Each batch is one transaction of the store's
 * worker, and its fixed cost (syncing the database file, writing its pages anew)
 * is what a large import spends most of its time on, so batches are as large as
 * the page can queue in `IMPORT_QUEUE_MS` of one task: measured as it goes, and
 * kept between the worker's batch and a few times it.
 */
export const IMPORT_STORE_BATCH = { least: 50, most: 200 } as const;
export const IMPORT_QUEUE_MS = 30;
/** A store batch is queued early once its photos and texts weigh this much, so no write message grows large. */
export const IMPORT_STORE_BATCH_CHARS = 4 * 1024 * 1024;
export const IMPORT_PROGRESS_EVERY = 3;
export const importCancelledMessage = "Import cancelled";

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
export type ImportFileOptions = {
  readonly onProgress?: (progress: ImportProgress) => void;
  readonly provider?: string;
  /** Aborting ends the worker at once; what was saved stays and is counted. */
  readonly signal?: AbortSignal;
};

const isBrowserFile = (file: ImportFile): file is File => typeof Blob !== "undefined" && file instanceof Blob;
const contentOf = (file: ImportFile): { readonly blob: Blob } | { readonly buffer: ArrayBuffer } =>
  isBrowserFile(file) ? { blob: file } : "blob" in file ? { blob: file.blob } : { buffer: file.arrayBuffer };
const describe = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** A recipe ready to queue, by the name its failure would be reported with; the record itself (its photo's text) is let go. */
type Ready = { readonly name: string; readonly prepared: PreparedRecipe };
type Queued = { readonly recipes: readonly ImportedRecipe[] } | { readonly entry: string; readonly reason: string };

export async function importRecipeFile(file: ImportFile, options: ImportFileOptions, deps: FileImportDeps): Promise<ImportResult> {
  const name = file.name;
  const provider = options.provider ?? (isBrowserFile(file) ? findProviderForFile(file) : findProviderForFileName(name));
  if (provider === undefined) return { success: false, imported: 0, failed: 0, errors: [`Unsupported file type: ${name}`] };
  const importOptions = readImportOptions(deps.storage);
  const pause = deps.pause ?? yieldToPage;
  const log = deps.console ?? console;
  const worker = (deps.createWorker ?? createImportWorker)();

  // The recipe entries the worker found when it read the archive's directory: fixed from then on.
  let total = 0;
  let imported = 0;
  // Entries that gave no recipe and recipes that could not be saved: within the total.
  let failed = 0;
  // An end of the whole import (a worker error): the entries it left unread count as failed.
  let fatal = false;
  let cancelled = false;
  // Recipes handled so far, to report before every third.
  let position = 0;
  const errors: string[] = [];
  const queue: Queued[] = [];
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
    options.signal?.removeEventListener("abort", cancel);
    const unread = fatal ? (total === 0 ? 1 : Math.max(0, total - imported - failed)) : 0;
    answer({ success: failed + unread === 0 && !fatal && !cancelled, imported, failed: failed + unread, errors: [...errors] });
  };
  // Answers only once the drain has saved what it holds, so every saved recipe is counted.
  const finishWhenDrained = () => {
    if (draining || queue.length > 0 || !(completed || stopped)) return;
    if (held.length > 0) void drain();
    else finish();
  };
  const fail = (message: string) => {
    if (stopped) return;
    stopped = true;
    fatal = true;
    worker.terminate();
    errors.push(message);
    finishWhenDrained();
  };
  function cancel() {
    if (finished || cancelled) return;
    cancelled = true;
    stopped = true;
    worker.terminate();
    // The recipe being saved is the last: what waits in the queue is dropped.
    queue.length = 0;
    errors.push(importCancelledMessage);
    finishWhenDrained();
  }
  const failRecipe = (name: string, reason?: string) => {
    failed++;
    errors.push(`Failed to import: ${name}${reason === undefined ? "" : ` (${reason})`}`);
  };

  // Queues every ready recipe in one store batch. A recipe whose rows the store throws
  // on drops the batch; the others are queued again without it, so none is saved in part.
  const queueWhole = async (ready: readonly Ready[]) => {
    let pending = ready;
    for (;;) {
      let thrown: { readonly at: number; readonly error: unknown } | undefined;
      for (const [at, { prepared }] of pending.entries()) {
        try {
          queuePreparedRecipe(deps.store, prepared);
        } catch (error) {
          thrown = { at, error };
          break;
        }
      }
      if (thrown === undefined) break;
      log.error("Error inserting recipe:", thrown.error);
      failRecipe(pending[thrown.at]!.name, describe(thrown.error));
      pending = pending.filter((_, i) => i !== thrown.at);
      // The dropped batch leaves in this microtask; the retry starts a new one.
      await Promise.resolve();
    }
    imported += pending.length;
    for (const { prepared } of pending) {
      if (prepared.leftOut.length > 0) errors.push(`Imported in part: ${prepared.recipe.title} (${prepared.leftOut.join(", ")} left out)`);
    }
  };

  // Prepared recipes waiting for their store batch, and what they weigh.
  let held: Ready[] = [];
  let heldChars = 0;
  let batchSize: number = IMPORT_STORE_BATCH.least;
  const hold = async (ready: Ready) => {
    held.push(ready);
    heldChars += (ready.prepared.image?.length ?? 0) + ready.prepared.recipe.method.length;
    if (held.length >= batchSize || heldChars >= IMPORT_STORE_BATCH_CHARS) {
      // A task of its own: the recipes just prepared and the batch's queueing never add up.
      await pause();
      await queueHeld();
    }
  };
  const queueHeld = async () => {
    const ready = held;
    held = [];
    heldChars = 0;
    if (ready.length === 0) return;
    const from = performance.now();
    await queueWhole(ready);
    // The next batch as large as fits the time, judged by this one.
    const perRecipe = Math.max(performance.now() - from, 0.01) / ready.length;
    batchSize = Math.round(Math.min(IMPORT_STORE_BATCH.most, Math.max(IMPORT_STORE_BATCH.least, IMPORT_QUEUE_MS / perRecipe)));
  };

  const saveBatch = async (batch: readonly ImportedRecipe[], sincePause: { count: number }) => {
    for (const record of batch) {
      if (cancelled) return;
      const name = recipeName(record);
      if (position++ % IMPORT_PROGRESS_EVERY === 0) report(name);
      const checked = prepareImportedRecipe(record, importOptions, deps);
      if (!checked.ok) failRecipe(name, checked.reason);
      else if (record.imageData === undefined) await hold({ name, prepared: checked.prepared });
      else {
        // Downscaled before anything is queued: the photo goes in the recipe's own batch.
        const { prepared } = checked;
        report(prepared.recipe.title);
        const image = await importedImage(prepared.recipe.title, record.imageData, deps);
        if (cancelled) return;
        await hold({ name, prepared: image === null ? { ...prepared, leftOut: [...prepared.leftOut, "the photo"] } : { ...prepared, image } });
      }
      if (++sincePause.count === IMPORT_INSERT_YIELD_EVERY) {
        sincePause.count = 0;
        await pause();
        if (cancelled) return;
      }
    }
  };

  const drain = async () => {
    if (draining) return;
    draining = true;
    const sincePause = { count: 0 };
    try {
      while (queue.length > 0 && !cancelled) {
        const next = queue.shift()!;
        if ("entry" in next) {
          failed++;
          errors.push(`Failed to import: ${next.entry} (${next.reason})`);
          continue;
        }
        await saveBatch(next.recipes, sincePause);
        // Read into recipes ready to queue: the worker may read on.
        if (!stopped) worker.postMessage({ type: "batch_saved" });
      }
      // What is held goes once no more can come (a cancel keeps what was ready).
      if (completed || stopped) await queueHeld();
      // Once everything handled is counted: held recipes are not in yet.
      if (!cancelled && held.length === 0) report("");
    } catch (error) {
      // Nothing may leave the import without an answer: it ends here, with what was saved counted.
      log.error("Error inserting recipe:", error);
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
        total = message.progress.total;
        options.onProgress?.(message.progress);
        break;
      case "batch":
        queue.push({ recipes: message.recipes });
        void drain();
        break;
      case "skipped":
        queue.push({ entry: message.entry, reason: message.reason });
        void drain();
        break;
      case "complete":
        completed = true;
        finishWhenDrained();
        break;
      case "error":
        fail(message.message);
        break;
    }
  };
  worker.onerror = (event) => fail(`Worker error: ${event.message ?? "the import worker stopped"}`);
  if (options.signal?.aborted === true) {
    cancel();
    return answered;
  }
  options.signal?.addEventListener("abort", cancel);

  const content = contentOf(file);
  if ("blob" in content) {
    const { blob } = content;
    // The worker reads the file by parts; one byte read here tells at once whether it can be read at all.
    try {
      await blob.slice(0, 1).arrayBuffer();
    } catch (error) {
      stopped = true;
      finished = true;
      worker.terminate();
      options.signal?.removeEventListener("abort", cancel);
      return { success: false, imported: 0, failed: 0, errors: [`Failed to read file: ${describe(error)}`] };
    }
    if (stopped) return answered;
    worker.postMessage({ type: "extract_file", file: blob, fileName: name, provider });
  } else {
    worker.postMessage({ type: "extract_buffer", buffer: content.buffer, fileName: name, provider }, [content.buffer]);
  }
  return answered;
}
