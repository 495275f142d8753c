import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { useBulkMemoryCopies } from "./wasm-bulk-memory.ts";

const hex = (text: string) => Uint8Array.from(text.match(/../g)!, (pair) => parseInt(pair, 16));
// The bodies as SQLite's build compiles its C library's memcpy and memset.
const loopCopy = hex("01017f20020440200021030340200320012d00003a0000200341016a2103200141016a2101200241016b22020d000b0b20000b");
const loopFill = hex("01017f20020440200021030340200320013a0000200341016a2103200241016b22020d000b0b20000b");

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
  const names = ["copy", "fill", "third"];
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

type Exports = { memory: WebAssembly.Memory; copy: (d: number, s: number, n: number) => number; fill: (d: number, v: number, n: number) => number };
const instantiate = (bytes: Uint8Array<ArrayBuffer>) => new WebAssembly.Instance(new WebAssembly.Module(bytes)).exports as unknown as Exports;

// Memory filled with a pattern that no copy or fill leaves as it was.
const seed = (memory: WebAssembly.Memory) => {
  const bytes = new Uint8Array(memory.buffer);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 0xff;
};

const page = 65536;
const data = [0xde, 0xad, 0xbe, 0xef, 0x00, 0xff];

describe("useBulkMemoryCopies", () => {
  const original = moduleWith([loopCopy, loopFill], data);
  const rewritten = useBulkMemoryCopies(original);

  it("replaces both loops, keeps the sections after them, and the result validates", () => {
    expect(rewritten.replaced).toBe(2);
    expect(WebAssembly.validate(rewritten.bytes)).toBe(true);
    expect(rewritten.bytes.length).toBeLessThan(original.length);
    const memory = new Uint8Array(instantiate(rewritten.bytes).memory.buffer);
    expect([...memory.subarray(50, 50 + data.length)]).toEqual(data);
  });

  // [call, first, second, length]: odd offsets, nothing, one byte, across the
  // data, and up to the memory's last byte exactly. Copies of overlapping
  // regions are undefined for C's memcpy (SQLite moves those with memmove),
  // except a region onto itself.
  const cases: readonly ["copy" | "fill", number, number, number][] = [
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

  it.each(cases)("%s(%i, %i, %i) leaves memory as the byte loop does and answers the same", (call, first, second, length) => {
    const before = instantiate(original);
    const after = instantiate(rewritten.bytes);
    seed(before.memory);
    seed(after.memory);
    expect(after[call](first, second, length)).toBe(before[call](first, second, length));
    expect(Buffer.from(after.memory.buffer).equals(Buffer.from(before.memory.buffer))).toBe(true);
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
    expect(useBulkMemoryCopies(installed).replaced).toBe(0);
  });
});
