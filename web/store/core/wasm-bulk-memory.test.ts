import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { useBulkMemoryCopies } from "./wasm-bulk-memory.ts";

const hex = (text: string) => Uint8Array.from(text.match(/../g)!, (pair) => parseInt(pair, 16));
// The bodies as SQLite's build compiles its C library's memcpy, memset and memcmp.
const loopCopy = hex("01017f20020440200021030340200320012d00003a0000200341016a2103200141016a2101200241016b22020d000b0b20000b");
const loopFill = hex("01017f20020440200021030340200320013a0000200341016a2103200241016b22020d000b0b20000b");
const loopCompare = hex(
  "03017f017f017f02402002450d00034020002d0000220420012d00002205460440200141016a2101200041016a2100200241016b22020d010c020b0b200420056b21030b20030b",
);

const leb = (value: number): number[] => {
  const out: number[] = [];
  do {
    let byte = value & 0x7f;
    value >>>= 7;
    if (value > 0) byte |= 0x80;
    out.push(byte);
  } while (value > 0);
  return out;
};
const section = (id: number, content: number[]) => [id, ...leb(content.length), ...content];
const name = (text: string) => [text.length, ...new TextEncoder().encode(text)];

/**
 * A module exporting one page of memory and the given bodies as copy, fill, …
 * (each (i32, i32, i32) → i32), with a data segment after the code section so
 * that what follows the rewritten section must survive too.
 */
function moduleWith(bodies: readonly Uint8Array[], data: readonly number[]): Uint8Array<ArrayBuffer> {
  const names = ["copy", "fill", "compare"];
  return Uint8Array.from([
    ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00],
    ...section(1, [1, 0x60, 3, 0x7f, 0x7f, 0x7f, 1, 0x7f]),
    ...section(3, [bodies.length, ...bodies.map(() => 0)]),
    ...section(5, [1, 0, 1]),
    ...section(7, [bodies.length + 1, ...name("memory"), 2, 0, ...bodies.flatMap((_, i) => [...name(names[i]!), 0, i])]),
    ...section(10, [bodies.length, ...bodies.flatMap((body) => [...leb(body.length), ...body])]),
    ...section(11, [1, 0, 0x41, 50, 0x0b, ...leb(data.length), ...data]),
  ]);
}

type Call = (first: number, second: number, length: number) => number;
type Exports = { memory: WebAssembly.Memory; copy: Call; fill: Call; compare: Call };
const instantiate = (bytes: Uint8Array<ArrayBuffer>) => new WebAssembly.Instance(new WebAssembly.Module(bytes)).exports as unknown as Exports;

// Memory filled with a pattern that no copy or fill leaves as it was.
const seed = (memory: WebAssembly.Memory) => {
  const bytes = new Uint8Array(memory.buffer);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 0xff;
};

const page = 65536;
const data = [0xde, 0xad, 0xbe, 0xef, 0x00, 0xff];

describe("useBulkMemoryCopies", () => {
  const original = moduleWith([loopCopy, loopFill, loopCompare], data);
  const rewritten = useBulkMemoryCopies(original);

  it("replaces the three loops, keeps the sections after them, and the result validates", () => {
    expect(rewritten.replaced).toBe(3);
    expect(WebAssembly.validate(rewritten.bytes)).toBe(true);
    expect(rewritten.bytes.length).toBeLessThan(original.length);
    const memory = new Uint8Array(instantiate(rewritten.bytes).memory.buffer);
    expect([...memory.subarray(50, 50 + data.length)]).toEqual(data);
  });

  // [call, first, second, length]: odd offsets, nothing, one byte, across the
  // data, and up to the memory's last byte exactly. Copies of overlapping
  // regions are undefined for C's memcpy (SQLite moves those with memmove),
  // except a region onto itself.
  const cases: readonly ["copy" | "fill" | "compare", number, number, number][] = [
    ["copy", 10, 5000, 0],
    ["copy", 10, 5000, 1],
    ["copy", 3, 1001, 7],
    ["copy", 5000, 97, 4099],
    ["copy", 40, 40, 900],
    ["copy", page - 300, 100, 300],
    ["copy", 0, page - 1, 1],
    ["fill", 10, 0xab, 0],
    ["fill", 11, 0, 1],
    ["fill", 5, 0x1ab, 333],
    ["fill", 7, -1, 5000],
    ["fill", page - 4096, 0x42, 4096],
  ];
  // Comparisons run on memory where [0, 4096) and [8192, 12288) are equal but
  // for the bytes planted below: before, inside and after whole words.
  const compares: readonly ["compare", number, number, number][] = [
    ["compare", 0, 8192, 0],
    ["compare", 0, 8192, 7],
    ["compare", 0, 8192, 8],
    ["compare", 0, 8192, 16],
    ["compare", 3, 8195, 33],
    ["compare", 0, 8192, 101],
    ["compare", 0, 8192, 4096],
    ["compare", 96, 8288, 9],
    ["compare", 1000, 9192, 3000],
    ["compare", 8192, 0, 4096],
    ["compare", page - 16, page - 16, 16],
  ];

  it.each(cases)("%s(%i, %i, %i) leaves memory as the byte loop does and answers the same", (call, first, second, length) => {
    const before = instantiate(original);
    const after = instantiate(rewritten.bytes);
    seed(before.memory);
    seed(after.memory);
    expect(after[call](first, second, length)).toBe(before[call](first, second, length));
    expect(Buffer.from(after.memory.buffer).equals(Buffer.from(before.memory.buffer))).toBe(true);
  });

  it.each(compares)("%s(%i, %i, %i) answers as the byte loop does", (call, first, second, length) => {
    const before = instantiate(original);
    const after = instantiate(rewritten.bytes);
    for (const { memory } of [before, after]) {
      const bytes = new Uint8Array(memory.buffer);
      for (let i = 0; i < 4096; i++) bytes[i] = bytes[8192 + i] = (i * 131 + 17) & 0xff;
      // Differences at 100 (past twelve words), 105 (inside the same word),
      // 2000 and 4095 (the last byte), with bytes above 0x7f.
      bytes[100] = 0x05;
      bytes[8192 + 100] = 0xf0;
      bytes[105] = 0xff;
      bytes[2000] = 0x80;
      bytes[8192 + 2000] = 0x7f;
      bytes[4095] = 0x01;
    }
    const expected = before[call](first, second, length);
    expect(after[call](first, second, length)).toBe(expected);
  });

  it("compares what the planted bytes make differ, in both directions", () => {
    const { compare, memory } = instantiate(rewritten.bytes);
    const bytes = new Uint8Array(memory.buffer);
    bytes.fill(0x61, 0, 64);
    bytes.fill(0x61, 1024, 1088);
    expect(compare(0, 1024, 64)).toBe(0);
    bytes[1024 + 40] = 0xe9;
    expect(compare(0, 1024, 64)).toBeLessThan(0);
    expect(compare(1024, 0, 64)).toBeGreaterThan(0);
    expect(compare(0, 1024, 40)).toBe(0);
  });

  it("leaves a module without the exact loops unchanged, and a rewritten one too", () => {
    const changed = loopCopy.slice();
    changed[changed.length - 3] = 0x01; // returns the source instead of the destination
    const other = moduleWith([changed, loopFill.subarray(0, loopFill.length)], data);
    const otherFill = Uint8Array.from(loopFill);
    otherFill[20] = 0x3b; // store16 instead of store8
    for (const module of [moduleWith([changed, otherFill], data), rewritten.bytes]) {
      const again = useBulkMemoryCopies(module);
      expect(again.replaced).toBe(0);
      expect(again.bytes).toEqual(module);
    }
    expect(useBulkMemoryCopies(other).replaced).toBe(1);
  });

  it("refuses what is not a whole module", () => {
    expect(() => useBulkMemoryCopies(new TextEncoder().encode("<html>not wasm</html>"))).toThrow("Not a WebAssembly module");
    expect(() => useBulkMemoryCopies(original.subarray(0, original.length - 30))).toThrow(/Truncated/);
  });

  it("has been applied to the installed SQLite module", () => {
    const installed = new Uint8Array(readFileSync(createRequire(import.meta.url).resolve("@sqlite.org/sqlite-wasm/sqlite3.wasm")));
    expect(WebAssembly.validate(installed)).toBe(true);
    // `make setup` rewrites it after every install.
    expect(useBulkMemoryCopies(installed).replaced, "byte loops left in the installed module: run make setup").toBe(0);
  });
});
