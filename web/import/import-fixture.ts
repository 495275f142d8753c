// Export files for tests and benchmarks, built in memory: recipes as gzip JSON,
// archives as ZIP. Node's zlib makes the gzip streams, fflate the archives.
import { gzipSync } from "node:zlib";
import { zipSync, type Zippable } from "fflate";
import { createBatchGate, runImportExtraction } from "./extract.ts";
import type { ImportWorkerPort } from "./file-import.ts";
import type { ImportWorkerInput, ImportWorkerOutput } from "./types.ts";

export type PaprikaJson = Record<string, unknown>;

export const paprikaRecipe = (overrides: PaprikaJson = {}): PaprikaJson => ({
  uid: "ABC-1",
  name: "Lemon Tart",
  directions: "Make the pastry.\nBake it blind.\nFill and bake.",
  rating: 4,
  source_url: "https://example.org/tart",
  prep_time: "20 mins",
  cook_time: "40 mins",
  total_time: "1 hr",
  ingredients: "200 g flour\n100 g butter\n3 lemons",
  categories: ["Desserts", "Baking"],
  description: "Sharp and buttery.",
  servings: "8",
  nutritional_info: "",
  ...overrides,
});

export const gzipJson = (json: unknown): Uint8Array => new Uint8Array(gzipSync(JSON.stringify(json)));

/** An archive of the given entries; a JSON value is gzipped, bytes go in as they are. */
export function paprikaArchive(entries: readonly (readonly [string, unknown])[], level: 0 | 6 = 0): Uint8Array {
  const files: Zippable = {};
  for (const [name, content] of entries) files[name] = [content instanceof Uint8Array ? content : gzipJson(content), { level }];
  return zipSync(files);
}

export const bufferOf = (bytes: Uint8Array): ArrayBuffer => bytes.slice().buffer as ArrayBuffer;

const later = (run: () => void) => void setTimeout(run, 0);

/** The worker's own code run in this thread, messages copied (the file's bytes transferred) as between threads. */
export function inProcessWorker(): ImportWorkerPort & { readonly received: ImportWorkerInput[] } {
  const gate = createBatchGate();
  let terminated = false;
  const received: ImportWorkerInput[] = [];
  const port: ImportWorkerPort & { received: ImportWorkerInput[] } = {
    received,
    onmessage: null,
    onerror: null,
    terminate: () => void (terminated = true),
    postMessage: (message, transfer = []) => {
      const copy = structuredClone(message, { transfer });
      received.push(copy);
      later(() => {
        if (terminated) return;
        if (copy.type === "batch_saved") gate.saved();
        else
          void runImportExtraction(copy, (out) => later(() => !terminated && port.onmessage?.({ data: structuredClone(out) })), { gate });
      });
    },
  };
  return port;
}

/** A worker the test speaks for: it records what the page sends and delivers what the test says. */
export function scriptedWorker() {
  const sent: ImportWorkerInput[] = [];
  let terminated = false;
  const port: ImportWorkerPort = {
    onmessage: null,
    onerror: null,
    terminate: () => void (terminated = true),
    postMessage: (message) => void sent.push(message),
  };
  return {
    port,
    sent,
    isTerminated: () => terminated,
    deliver: (message: ImportWorkerOutput) => port.onmessage?.({ data: message }),
    crash: (message: string) => port.onerror?.({ message }),
  };
}
