import { describe, expect, test } from "vitest";
import { speller, swapDistance } from "./spelling.ts";

describe("swapDistance", () => {
  test.each([
    ["cilantro", "cilantor", 1],
    ["parsley", "parsely", 1],
    ["cinnamon", "cinammon", 2],
    ["onion", "onion", 0],
    ["", "salt", 4],
  ])("%s and %s: %i", (a, b, distance) => {
    expect(swapDistance(a, b)).toBe(distance);
    expect(swapDistance(b, a)).toBe(distance);
  });
});

describe("speller", () => {
  const read = speller(["cinnamon", "worcestershire", "tomatillo", "dash", "marsala", "broccoli", "mustard", "chopped", "leek"], (word) => word !== "chopped");

  test.each([
    ["two edits in a long word that keeps its start and end", "cinammon", "cinnamon"],
    ["one edit in a long word", "worchestershire", "worcestershire"],
    ["one swap", "brocolli", "broccoli"],
    ["a known word stays itself", "mustard", "mustard"],
    ["two edits that change the second letter are another word", "tamarillo", "tamarillo"],
    ["a word around a known word is not it", "dashi", "dashi"],
    ["one edit in a six-letter word no closer than two", "masala", "marsala"],
    ["short words are never read as others", "leak", "leak"],
    ["another first letter is another word", "custard", "custard"],
    ["never read as a word that is no target", "choped", "choped"],
  ])("%s: %s reads %s", (_rule, word, expected) => {
    expect(read(word)).toBe(expected);
  });

  test("two known words equally near leave the word as written", () => {
    expect(speller(["basil", "basin"])("basij")).toBe("basij");
  });
});
