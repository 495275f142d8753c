// SQLite's WebAssembly build links a C library whose memcpy, memset and memcmp
// move one byte per loop turn; B-tree pages, records, registers and key
// comparisons go through them, a quarter of a write's time. memcpy and memset
// become the engine's bulk-memory instructions, which do the same work at once;
// memcmp first skips equal eight-byte words, then compares bytes as before.
// Only bodies equal byte for byte to the known loops are touched, so any other
// build passes through unchanged.

// (func (param $dst i32) (param $src i32) (param $n i32) (result i32)): a local
// pointer, then while n: store8(p, load8_u(src)); p++; src++; n--; return dst.
const byteLoopCopy = hex("01017f20020440200021030340200320012d00003a0000200341016a2103200141016a2101200241016b22020d000b0b20000b");
// The same shape storing the low byte of the value: memset(dst, value, n).
const byteLoopFill = hex("01017f20020440200021030340200320013a0000200341016a2103200241016b22020d000b0b20000b");
// memcmp(a, b, n) with three locals: the first differing bytes' difference, or 0.
const byteLoopCompare = hex(
  "03017f017f017f02402002450d00034020002d0000220420012d00002205460440200141016a2101200041016a2100200241016b22020d010c020b0b200420056b21030b20030b",
);
// No locals; memory.copy / memory.fill (dst, src or value, n) on memory 0, then dst.
const bulkCopy = hex("00200020012002fc0a00002000" + "0b");
const bulkFill = hex("00200020012002fc0b002000" + "0b");
// The same locals; while n ≥ 8 and the words at a and b are equal (unaligned
// i64 loads), step all three by 8; then the byte loop above, unchanged, finds
// the first difference within what is left.
const wordsThenBytesCompare = new Uint8Array([
  ...byteLoopCompare.subarray(0, 7),
  ...hex("0240034020024108490d0120002900002001290000520d01200041086a2100200141086a2101200241086b21020c000b0b"),
  ...byteLoopCompare.subarray(7),
]);

const codeSection = 10;

export interface BulkMemoryResult {
  readonly bytes: Uint8Array<ArrayBuffer>;
  /** Function bodies replaced: 0 when the module had none of the loops. */
  readonly replaced: number;
}

/** A copy of the module with its byte-loop memcpy, memset and memcmp bodies replaced. */
export function useBulkMemoryCopies(module: Uint8Array): BulkMemoryResult {
  if (module.length < 8 || readU32(module, 0) !== 0x6d736100) throw new Error("Not a WebAssembly module");
  let offset = 8;
  while (offset < module.length) {
    const id = module[offset]!;
    const size = readLeb(module, offset + 1);
    const contentStart = size.next;
    const contentEnd = contentStart + size.value;
    if (contentEnd > module.length) throw new Error("Truncated WebAssembly section");
    if (id === codeSection) {
      const rebuilt = rebuildCode(module.subarray(contentStart, contentEnd));
      if (rebuilt.replaced === 0) return { bytes: module.slice(), replaced: 0 };
      const section = concat([Uint8Array.of(codeSection), writeLeb(rebuilt.content.length), rebuilt.content]);
      return {
        bytes: concat([module.subarray(0, offset), section, module.subarray(contentEnd)]),
        replaced: rebuilt.replaced,
      };
    }
    offset = contentEnd;
  }
  return { bytes: module.slice(), replaced: 0 };
}

function rebuildCode(content: Uint8Array): { content: Uint8Array; replaced: number } {
  const count = readLeb(content, 0);
  const parts: Uint8Array[] = [writeLeb(count.value)];
  let offset = count.next;
  let replaced = 0;
  for (let i = 0; i < count.value; i++) {
    const size = readLeb(content, offset);
    const end = size.next + size.value;
    if (end > content.length) throw new Error("Truncated WebAssembly function body");
    let body = content.subarray(size.next, end);
    const replacement = equal(body, byteLoopCopy)
      ? bulkCopy
      : equal(body, byteLoopFill)
        ? bulkFill
        : equal(body, byteLoopCompare)
          ? wordsThenBytesCompare
          : undefined;
    if (replacement !== undefined) {
      body = replacement;
      replaced++;
    }
    parts.push(writeLeb(body.length), body);
    offset = end;
  }
  return { content: concat(parts), replaced };
}

function hex(text: string): Uint8Array {
  return Uint8Array.from(text.match(/../g)!, (pair) => parseInt(pair, 16));
}

const readU32 = (bytes: Uint8Array, at: number): number =>
  (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0;

function readLeb(bytes: Uint8Array, at: number): { value: number; next: number } {
  let value = 0;
  let shift = 0;
  for (let i = at; i < bytes.length && shift < 35; i++) {
    const byte = bytes[i]!;
    value += (byte & 0x7f) * 2 ** shift;
    shift += 7;
    if ((byte & 0x80) === 0) return { value, next: i + 1 };
  }
  throw new Error("Malformed WebAssembly length");
}

function writeLeb(value: number): Uint8Array {
  const out: number[] = [];
  do {
    let byte = value % 128;
    value = Math.floor(value / 128);
    if (value > 0) byte |= 0x80;
    out.push(byte);
  } while (value > 0);
  return Uint8Array.from(out);
}

const equal = (a: Uint8Array, b: Uint8Array): boolean => a.length === b.length && a.every((byte, i) => byte === b[i]);

function concat(parts: readonly Uint8Array[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
