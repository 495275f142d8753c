import { describe, expect, test } from "vitest";
import { errorLines, formatMegabytes, importableUrl, progressView } from "./import-views.ts";

test.each([
  ["3 MiB exactly", 3_145_728, "3.00 MB"],
  ["rounds to two decimals", 1_600_000, "1.53 MB"],
  ["an empty file", 0, "0.00 MB"],
])("size: %s", (_rule, bytes, shown) => expect(formatMegabytes(bytes)).toBe(shown));

describe("progress", () => {
  test("an unknown total reads ? and leaves the bar empty", () => {
    expect(progressView({ phase: "inserting", total: 0, inserted: 7, currentRecipe: "Soup" })).toEqual({
      heading: "Importing recipes...",
      count: "7 of ? recipes",
      detail: "Soup",
      percent: 0,
    });
  });
  test("extracting shows the entry and the share done", () => {
    expect(progressView({ phase: "extracting", total: 8, extracted: 2, currentFile: "a.paprikarecipe" })).toEqual({
      heading: "Extracting recipes...",
      count: "2 of 8 recipes",
      detail: "a.paprikarecipe",
      percent: 25,
    });
  });
  test("an empty recipe name is not shown", () => {
    expect(progressView({ phase: "inserting", total: 4, inserted: 4, currentRecipe: "" }).detail).toBeUndefined();
  });
});

test.each([
  ["none", 0, 0, undefined],
  ["exactly ten", 10, 10, undefined],
  ["twelve: ten and the rest counted", 12, 10, "...and 2 more"],
])("errors: %s", (_rule, count, shown, more) => {
  const errors = Array.from({ length: count }, (_, i) => `error ${i}`);
  const lines = errorLines(errors);
  expect(lines.shown).toEqual(errors.slice(0, shown));
  expect(lines.more).toBe(more);
});

test.each<[string, string, string | undefined]>([
  ["https", "https://example.com/pie", "https://example.com/pie"],
  ["http with blanks around", "  http://example.com/pie \n", "http://example.com/pie"],
  ["ftp", "ftp://example.com/pie", undefined],
  ["no scheme", "example.com/pie", undefined],
  ["javascript", "javascript:alert(1)", undefined],
  ["empty", "   ", undefined],
])("address: %s", (_rule, text, url) => expect(importableUrl(text)).toBe(url));
