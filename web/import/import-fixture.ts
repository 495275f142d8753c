// Export files for tests and benchmarks, built in memory: recipes as gzip JSON,
// archives as ZIP. Node's zlib makes the gzip streams, fflate the archives.
import { randomBytes } from "node:crypto";
import { closeSync, openSync, writeSync } from "node:fs";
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
  /** No data of its own: the directory points at the data of the entry at this position, as hostile archives do. */
  readonly sharesDataOf?: number;
  /** Added to the offset the directory gives, to point past the entry's own header. */
  readonly offsetPlus?: number;
};

/**
 * Writes a ZIP archive byte by byte, entry after entry, for what fflate will not
 * write: names in a given encoding with or without the UTF-8 flag, data
 * descriptors, extra fields, bytes in front of the archive. `write` takes each
 * part as it is made, so an archive far larger than memory can go to a file.
 */
export function zipWriter(write: (bytes: Uint8Array) => void, options: { readonly prefix?: Uint8Array } = {}) {
  const central: Uint8Array[] = [];
  const offsets: number[] = [];
  // Offsets as if the prefix were not there, as when a stub is put in front of a finished archive.
  let offset = 0;
  let count = 0;
  if (options.prefix) write(options.prefix);
  const header = (size: number, fill: (d: DataView) => void, tail: Uint8Array[]) => {
    const head = new Uint8Array(size);
    fill(new DataView(head.buffer));
    return Buffer.concat([head, ...tail]);
  };
  const add = (entry: RawEntry) => {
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
    const shared = entry.sharesDataOf === undefined ? undefined : offsets[entry.sharesDataOf];
    offsets.push(shared ?? offset);
    if (shared !== undefined) {
      central.push(header(46, (d) => {
        d.setUint32(0, 0x02014b50, true);
        d.setUint16(4, 20, true);
        common(d, 6, false);
        d.setUint32(42, shared, true);
      }, [name, extra]));
      count++;
      return;
    }
    const local = header(30, (d) => {
      d.setUint32(0, 0x04034b50, true);
      common(d, 4, true);
    }, [name, extra]);
    write(local);
    write(body);
    if (entry.descriptor)
      write(header(16, (d) => {
        d.setUint32(0, 0x08074b50, true);
        d.setUint32(4, crc, true);
        d.setUint32(8, body.length, true);
        d.setUint32(12, entry.data.length, true);
      }, []));
    central.push(header(46, (d) => {
      d.setUint32(0, 0x02014b50, true);
      d.setUint16(4, 20, true);
      common(d, 6, false);
      d.setUint32(42, offset + (entry.offsetPlus ?? 0), true);
    }, [name, extra]));
    offset += local.length + body.length + (entry.descriptor ? 16 : 0);
    count++;
  };
  const finish = () => {
    const directory = Buffer.concat(central);
    write(directory);
    write(header(22, (d) => {
      d.setUint32(0, 0x06054b50, true);
      d.setUint16(8, count, true);
      d.setUint16(10, count, true);
      d.setUint32(12, directory.length, true);
      d.setUint32(16, offset, true);
    }, []));
  };
  return { add, finish };
}

/** A whole archive of `entries` in memory; see `zipWriter`. */
export function rawZip(entries: readonly RawEntry[], options: { readonly prefix?: Uint8Array } = {}): Uint8Array<ArrayBuffer> {
  const parts: Uint8Array[] = [];
  const writer = zipWriter((bytes) => parts.push(bytes), options);
  for (const entry of entries) writer.add(entry);
  writer.finish();
  return new Uint8Array(Buffer.concat(parts));
}

/**
 * An export of `count` recipes, each with a photo of `photoBytes` random bytes
 * (which hardly compress), written to `path` entry by entry. The sizes of the file
 * and of its largest recipe once inflated.
 */
export function writePhotoExport(path: string, count: number, photoBytes: number): { readonly size: number; readonly largestEntry: number } {
  const fd = openSync(path, "w");
  let size = 0;
  let largestEntry = 0;
  try {
    const writer = zipWriter((bytes) => {
      writeSync(fd, bytes);
      size += bytes.length;
    });
    for (let i = 0; i < count; i++) {
      const json = JSON.stringify(paprikaRecipe({ uid: `P${i}`, name: `Photo recipe ${i}`, photo_data: randomBytes(photoBytes).toString("base64") }));
      largestEntry = Math.max(largestEntry, json.length);
      writer.add({ name: `Photo recipe ${i}.paprikarecipe`, data: new Uint8Array(gzipSync(json, { level: 1 })) });
    }
    writer.finish();
  } finally {
    closeSync(fd);
  }
  return { size, largestEntry };
}
