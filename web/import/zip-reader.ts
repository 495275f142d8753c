// A ZIP reader over random access: the central directory is read once from the
// end of the file, and each entry is later streamed from its own offset, so a
// file of any size is never held whole. Names are decoded once, from their bytes.

/** Random access to a file's bytes: a `Blob` (a picked or dropped file) or bytes in memory. */
export type ByteSource = {
  readonly size: number;
  read(offset: number, length: number): Promise<Uint8Array>;
  stream(offset: number, length: number): ByteStream;
};

export type ByteStream = ReadableStream<Uint8Array<ArrayBuffer>>;

/** A read of the source itself failed (the file went away or cannot be read), not its content. */
export class SourceReadError extends Error {
  override readonly name = "SourceReadError";
}

const readFailure = (error: unknown): SourceReadError =>
  new SourceReadError(error instanceof Error ? `${error.name}: ${error.message}` : String(error), { cause: error });

export function blobSource(blob: Blob): ByteSource {
  return {
    size: blob.size,
    read: async (offset, length) => {
      try {
        return new Uint8Array(await blob.slice(offset, offset + length).arrayBuffer());
      } catch (error) {
        throw readFailure(error);
      }
    },
    stream: (offset, length) => {
      const reader = blob.slice(offset, offset + length).stream().getReader();
      return new ReadableStream<Uint8Array<ArrayBuffer>>({
        pull: async (controller) => {
          let next: ReadableStreamReadResult<Uint8Array<ArrayBuffer>>;
          try {
            next = await reader.read();
          } catch (error) {
            throw readFailure(error);
          }
          if (next.done) controller.close();
          else controller.enqueue(next.value);
        },
        cancel: (reason) => reader.cancel(reason),
      });
    },
  };
}

export function bytesSource(bytes: Uint8Array): ByteSource {
  const part = (offset: number, length: number) => bytes.subarray(offset, Math.min(bytes.length, offset + length));
  return {
    size: bytes.length,
    read: async (offset, length) => part(offset, length),
    // A copy of the one entry: a decompression stream may take over the chunks it is given.
    stream: (offset, length) =>
      new ReadableStream<Uint8Array<ArrayBuffer>>({
        start: (controller) => {
          controller.enqueue(part(offset, length).slice());
          controller.close();
        },
      }),
  };
}

export type ZipEntry = {
  /** Position in the central directory. */
  readonly index: number;
  /** Decoded once from the stored bytes, in NFC. */
  readonly name: string;
  readonly method: number;
  readonly flags: number;
  readonly compressedSize: number;
  /** The size the entry declares once inflated. */
  readonly size: number;
  readonly localHeaderOffset: number;
};

export class ZipFormatError extends Error {
  override readonly name = "ZipFormatError";
}

/** One entry could not be read; the archive as a whole may still be fine. */
export class ZipEntryError extends Error {
  override readonly name = "ZipEntryError";
}

const END_SIGNATURE = 0x06054b50;
const ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
const ZIP64_END_SIGNATURE = 0x06064b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const END_SIZE = 22;
const MAX_COMMENT = 0xffff;
const FLAG_ENCRYPTED = 0x0001;
const FLAG_UTF8 = 0x0800;

const view = (bytes: Uint8Array) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
const u64 = (data: DataView, at: number): number => data.getUint32(at, true) + data.getUint32(at + 4, true) * 0x1_0000_0000;

// The ZIP format's own fallback when an entry does not say it is UTF-8.
const CP437_HIGH =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

const decodeCp437 = (bytes: Uint8Array): string => {
  let text = "";
  for (const byte of bytes) text += byte < 0x80 ? String.fromCharCode(byte) : CP437_HIGH[byte - 0x80];
  return text;
};

const strictUtf8 = new TextDecoder("utf-8", { fatal: true });
const lenientUtf8 = new TextDecoder("utf-8");

/**
 * An entry name from its bytes: UTF-8 when the entry says so; otherwise UTF-8 when
 * the bytes are valid UTF-8 (archivers on macOS write it without saying so), else
 * CP437. Shown and compared in NFC, since macOS writes names decomposed.
 */
export function decodeEntryName(bytes: Uint8Array, flaggedUtf8: boolean): string {
  let text: string;
  if (flaggedUtf8) text = lenientUtf8.decode(bytes);
  else {
    try {
      text = strictUtf8.decode(bytes);
    } catch {
      text = decodeCp437(bytes);
    }
  }
  return text.normalize("NFC");
}

let crcTable: Uint32Array | undefined;
function crc32(bytes: Uint8Array): number {
  if (crcTable === undefined) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

type Extras = { zip64?: DataView; unicodePath?: string };

// The Info-ZIP Unicode path field counts only while it still matches the stored name.
function readExtras(extra: Uint8Array, rawName: Uint8Array): Extras {
  const data = view(extra);
  const found: Extras = {};
  for (let at = 0; at + 4 <= extra.length; ) {
    const id = data.getUint16(at, true);
    const length = data.getUint16(at + 2, true);
    const body = extra.subarray(at + 4, at + 4 + length);
    if (body.length < length) break;
    if (id === 0x0001) found.zip64 = view(body);
    else if (id === 0x7075 && length >= 5 && body[0] === 1 && view(body).getUint32(1, true) === crc32(rawName)) {
      try {
        found.unicodePath = strictUtf8.decode(body.subarray(5));
      } catch {
        // not UTF-8 after all: the stored name holds
      }
    }
    at += 4 + length;
  }
  return found;
}

type Directory = { readonly offset: number; readonly size: number; readonly count: number; readonly shift: number };

async function findDirectory(source: ByteSource): Promise<Directory> {
  if (source.size < END_SIZE) throw new ZipFormatError("invalid zip data: too short for an archive");
  const tailStart = Math.max(0, source.size - END_SIZE - MAX_COMMENT);
  const tail = await source.read(tailStart, source.size - tailStart);
  const data = view(tail);
  let end = -1;
  for (let at = tail.length - END_SIZE; at >= 0; at--) {
    if (data.getUint32(at, true) === END_SIGNATURE && at + END_SIZE + data.getUint16(at + 20, true) <= tail.length) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new ZipFormatError("invalid zip data: no end of central directory");
  const endAt = tailStart + end;
  let count = data.getUint16(end + 10, true);
  let size = data.getUint32(end + 12, true);
  let offset = data.getUint32(end + 16, true);
  let recordsEnd = endAt;
  if ((count === 0xffff || size === 0xffffffff || offset === 0xffffffff) && endAt >= 20) {
    const locator = view(await source.read(endAt - 20, 20));
    if (locator.getUint32(0, true) === ZIP64_LOCATOR_SIGNATURE) {
      const at = u64(locator, 8);
      const record = view(await source.read(at, 56));
      if (record.byteLength < 56 || record.getUint32(0, true) !== ZIP64_END_SIGNATURE) throw new ZipFormatError("invalid zip data: damaged ZIP64 directory record");
      count = u64(record, 32);
      size = u64(record, 40);
      offset = u64(record, 48);
      recordsEnd = at;
    }
  }
  // Bytes in front of the archive (a self-extracting stub) move every offset.
  const shift = recordsEnd - size - offset;
  if (shift < 0 || offset + shift + size > source.size) throw new ZipFormatError("invalid zip data: central directory out of bounds");
  return { offset, size, count, shift };
}

/** Every entry of the archive in its own order, from one read of the central directory. */
export async function listZipEntries(source: ByteSource): Promise<ZipEntry[]> {
  const directory = await findDirectory(source);
  const bytes = await source.read(directory.offset + directory.shift, directory.size);
  const data = view(bytes);
  const entries: ZipEntry[] = [];
  let at = 0;
  while (at + 46 <= bytes.length && data.getUint32(at, true) === CENTRAL_SIGNATURE) {
    const flags = data.getUint16(at + 8, true);
    const nameLength = data.getUint16(at + 28, true);
    const extraLength = data.getUint16(at + 30, true);
    const commentLength = data.getUint16(at + 32, true);
    const next = at + 46 + nameLength + extraLength + commentLength;
    if (next > bytes.length) break;
    const rawName = bytes.subarray(at + 46, at + 46 + nameLength);
    const extras = readExtras(bytes.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength), rawName);
    let size = data.getUint32(at + 24, true);
    let compressedSize = data.getUint32(at + 20, true);
    let localHeaderOffset = data.getUint32(at + 42, true);
    // ZIP64 values follow in this order, each only when its 32-bit field is full.
    let z = 0;
    const wide = (value: number) => {
      if (value !== 0xffffffff || extras.zip64 === undefined || z + 8 > extras.zip64.byteLength) return value;
      const v = u64(extras.zip64, z);
      z += 8;
      return v;
    };
    size = wide(size);
    compressedSize = wide(compressedSize);
    localHeaderOffset = wide(localHeaderOffset);
    entries.push({
      index: entries.length,
      name: extras.unicodePath?.normalize("NFC") ?? decodeEntryName(rawName, (flags & FLAG_UTF8) !== 0),
      method: data.getUint16(at + 10, true),
      flags,
      compressedSize,
      size,
      localHeaderOffset: localHeaderOffset + directory.shift,
    });
    at = next;
  }
  // Fewer than declared: the directory is damaged. (More is fine: without ZIP64 the count wraps at 65,536.)
  if (entries.length < directory.count) throw new ZipFormatError("invalid zip data: damaged central directory");
  checkEntryRanges(entries, directory.offset + directory.shift);
  return entries;
}

const LOCAL_HEADER_SIZE = 30;

/**
 * Every entry's header and data lie before the central directory and apart from
 * every other's. An archiver writes them one after the other; entries that share
 * their data let a small file unpack the same bytes any number of times.
 */
export function checkEntryRanges(entries: readonly ZipEntry[], dataEnd: number): void {
  const spans = entries.map((entry) => ({ start: entry.localHeaderOffset, end: entry.localHeaderOffset + LOCAL_HEADER_SIZE + entry.compressedSize }));
  spans.sort((a, b) => a.start - b.start);
  let previousEnd = 0;
  for (const { start, end } of spans) {
    if (end > dataEnd) throw new ZipFormatError("invalid zip data: an entry lies outside the archive");
    if (start < previousEnd) throw new ZipFormatError("invalid zip data: entries overlap");
    previousEnd = end;
  }
}

/** The entry's inflated bytes as a stream, read from its own offset. */
export async function openZipEntry(source: ByteSource, entry: ZipEntry): Promise<ByteStream> {
  if (entry.flags & FLAG_ENCRYPTED) throw new ZipEntryError("encrypted");
  if (entry.method !== 0 && entry.method !== 8) throw new ZipEntryError(`compression method ${entry.method} is not supported`);
  const header = await source.read(entry.localHeaderOffset, 30);
  const data = view(header);
  if (header.length < 30 || data.getUint32(0, true) !== LOCAL_SIGNATURE) throw new ZipEntryError("damaged entry header");
  const start = entry.localHeaderOffset + 30 + data.getUint16(26, true) + data.getUint16(28, true);
  if (start + entry.compressedSize > source.size) throw new ZipEntryError("entry runs past the end of the file");
  const raw = source.stream(start, entry.compressedSize);
  return entry.method === 0 ? raw : raw.pipeThrough(new DecompressionStream("deflate-raw"));
}

/** Folders and the metadata macOS and its archivers add beside the real files. */
export function isArchiveMetadata(name: string): boolean {
  // Some Windows archivers separate folders with backslashes.
  const segments = name.split(/[/\\]/);
  const last = segments[segments.length - 1]!;
  return last === "" || segments.includes("__MACOSX") || last.startsWith("._") || last === ".DS_Store";
}
