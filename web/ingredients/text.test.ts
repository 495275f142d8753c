import { describe, expect, test } from "vitest";
import { capitalize, collapseSpace, pattern, trimSpace, words } from "./text.ts";

describe("pattern", () => {
  test.each([
    ["\\s takes the no-break space", "^a\\sb$", "a\u00a0b", true],
    ["\\s takes next line U+0085", "^a\\sb$", "a\u0085b", true],
    ["\\s refuses the byte-order mark", "^a\\sb$", "a\ufeffb", false],
    ["\\s inside brackets", "^a[:\\s]+b$", "a:\u2003b", true],
    ["negated class with \\s", "^[^\\s]+$", "ab\u00a0", false],
    ["\\S is anything but white space", "^\\S$", "\u00a0", false],
    ["\\d stays ASCII", "^\\d$", "٣", false],
    ["\\w stays ASCII", "^\\w$", "é", false],
    ["\\b stays ASCII: no boundary between é and a letter", "é\\bx", "éx", true],
    ["dot takes a line break", "^a.b$", "a\nb", true],
    ["escaped dot is literal", "^a\\.b$", "axb", false],
    ["dot inside brackets is literal", "^[.]$", "x", false],
    ["case-insensitive stays ASCII: Kelvin sign is no k", "^k$", "\u212a", false],
  ])("%s", (_rule, source, input, expected) => {
    expect(pattern(source, "i").test(input)).toBe(expected);
  });

  test("the Unicode flags are refused", () => {
    expect(() => pattern("a", "u")).toThrow();
  });
});

describe("white space helpers", () => {
  test.each([
    ["trims Unicode blanks", trimSpace, "\u00a0\u2009 a b \u3000", "a b"],
    ["keeps the byte-order mark", trimSpace, "\ufeffa", "\ufeffa"],
    ["collapses runs to one blank", collapseSpace, " a \t\u00a0 b ", "a b"],
    ["a lone no-break space or tab becomes a blank, single blanks stay", collapseSpace, "a\u00a0b c\td  e", "a b c d e"],
    ["capitalises the first character only", capitalize, "éclair aux Fraises", "Éclair aux Fraises"],
    ["capitalises an astral first character without splitting it", capitalize, "𝑥y", "𝑥y"],
    ["capitalising an empty text", capitalize, "", ""],
  ])("%s", (_rule, fn, input, expected) => {
    expect(fn(input)).toBe(expected);
  });

  test("words split at runs of white space", () => {
    expect(words("  fl\u00a0oz \t cream ")).toEqual(["fl", "oz", "cream"]);
    expect(words(" \u2003 ")).toEqual([]);
  });
});
