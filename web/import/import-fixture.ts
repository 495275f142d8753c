// Export files for tests and benchmarks, built in memory: recipes as gzip JSON,
// archives as ZIP. Node's zlib makes the gzip streams, fflate the archives.
import { crc32, deflateRawSync, gzipSync } from "node:zlib";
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

export const gzipJson = (json: unknown): Uint8Array<ArrayBuffer> => new Uint8Array(gzipSync(JSON.stringify(json)));

/** An archive of the given entries; a JSON value is gzipped, bytes go in as they are. */
export function paprikaArchive(entries: readonly (readonly [string, unknown])[], level: 0 | 6 = 0): Uint8Array<ArrayBuffer> {
  const files: Zippable = {};
  for (const [name, content] of entries) files[name] = [content instanceof Uint8Array ? content : gzipJson(content), { level }];
  return zipSync(files) as Uint8Array<ArrayBuffer>;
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

export type RawEntry = {
  /** The stored name bytes; a text is written as UTF-8. */
  readonly name: Uint8Array | string;
  readonly data: Uint8Array;
  /** Sets the entry's UTF-8 flag (bit 11). */
  readonly utf8Flag?: boolean;
  readonly deflate?: boolean;
  /** Sizes and CRC left out of the local header and written after the data, as streaming archivers do. */
  readonly descriptor?: boolean;
  /** An Info-ZIP Unicode path field holding this name. */
  readonly unicodePath?: string;
  readonly method?: number;
  readonly encrypted?: boolean;
};

/**
 * A ZIP archive written byte by byte, for what fflate will not write: names in a
 * given encoding with or without the UTF-8 flag, data descriptors, extra fields,
 * bytes in front of the archive.
 */
export function rawZip(entries: readonly RawEntry[], options: { readonly prefix?: Uint8Array } = {}): Uint8Array<ArrayBuffer> {
  const parts: Uint8Array[] = [];
  const central: Uint8Array[] = [];
  // Offsets as if the prefix were not there, as when a stub is put in front of a finished archive.
  let offset = 0;
  if (options.prefix) parts.push(options.prefix);
  const header = (size: number, fill: (d: DataView) => void, tail: Uint8Array[]) => {
    const head = new Uint8Array(size);
    fill(new DataView(head.buffer));
    return Buffer.concat([head, ...tail]);
  };
  for (const entry of entries) {
    const name = typeof entry.name === "string" ? new TextEncoder().encode(entry.name) : entry.name;
    const body = entry.deflate ? new Uint8Array(deflateRawSync(entry.data)) : entry.data;
    const method = entry.method ?? (entry.deflate ? 8 : 0);
    const crc = crc32(entry.data);
    let extra = new Uint8Array(0);
    if (entry.unicodePath !== undefined) {
      const path = new TextEncoder().encode(entry.unicodePath);
      extra = header(9, (d) => {
        d.setUint16(0, 0x7075, true);
        d.setUint16(2, 5 + path.length, true);
        d.setUint8(4, 1);
        d.setUint32(5, crc32(name), true);
      }, [path]);
    }
    const flags = (entry.utf8Flag ? 0x0800 : 0) | (entry.descriptor ? 0x0008 : 0) | (entry.encrypted ? 0x0001 : 0);
    const common = (d: DataView, at: number, inLocal: boolean) => {
      d.setUint16(at, 20, true);
      d.setUint16(at + 2, flags, true);
      d.setUint16(at + 4, method, true);
      const hide = inLocal && entry.descriptor;
      d.setUint32(at + 10, hide ? 0 : crc, true);
      d.setUint32(at + 14, hide ? 0 : body.length, true);
      d.setUint32(at + 18, hide ? 0 : entry.data.length, true);
      d.setUint16(at + 22, name.length, true);
      d.setUint16(at + 24, extra.length, true);
    };
    const local = header(30, (d) => {
      d.setUint32(0, 0x04034b50, true);
      common(d, 4, true);
    }, [name, extra, body]);
    parts.push(local);
    if (entry.descriptor)
      parts.push(header(16, (d) => {
        d.setUint32(0, 0x08074b50, true);
        d.setUint32(4, crc, true);
        d.setUint32(8, body.length, true);
        d.setUint32(12, entry.data.length, true);
      }, []));
    central.push(header(46, (d) => {
      d.setUint32(0, 0x02014b50, true);
      d.setUint16(4, 20, true);
      common(d, 6, false);
      d.setUint32(42, offset, true);
    }, [name, extra]));
    offset += local.length + (entry.descriptor ? 16 : 0);
  }
  const directory = Buffer.concat(central);
  const end = header(22, (d) => {
    d.setUint32(0, 0x06054b50, true);
    d.setUint16(8, entries.length, true);
    d.setUint16(10, entries.length, true);
    d.setUint32(12, directory.length, true);
    d.setUint32(16, offset, true);
  }, []);
  return new Uint8Array(Buffer.concat([...parts, directory, end]));
}
