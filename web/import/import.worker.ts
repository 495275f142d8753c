// The import worker: one file per worker, read by `runImportExtraction`; the
// page's acknowledgements of saved batches let the reader go on.
import { createBatchGate, runImportExtraction } from "./extract.ts";
import type { ImportWorkerInput, ImportWorkerOutput } from "./types.ts";

const gate = createBatchGate();
const post = (message: ImportWorkerOutput): void => self.postMessage(message);

self.onmessage = (event: MessageEvent<ImportWorkerInput>) => {
  const message = event.data;
  if (message.type === "batch_saved") gate.saved();
  else void runImportExtraction(message, post, { gate });
};
