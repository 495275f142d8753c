import { describe, expect, test } from "vitest";
import { distinctTagTexts, tagChips } from "./tag-texts.ts";

const rows = (...tags: string[]) => tags.map((tag, i) => ({ tag, id: `t${i}` }));

describe("tagChips", () => {
  test.each([
    ["one chip per text ignoring case, in the first row's spelling and place", rows("shared", "quick", "Shared", "SHARED"), [["shared", ["t0", "t2", "t3"]], ["quick", ["t1"]]]],
    ["letters beyond ASCII fold too", rows("Épicé", "épicé", "Straße"), [["Épicé", ["t0", "t1"]], ["Straße", ["t2"]]]],
    ["texts that differ only in blanks or accents stay apart", rows("vegan", "vegan ", "epice", "épice"), [["vegan", ["t0"]], ["vegan ", ["t1"]], ["epice", ["t2"]], ["épice", ["t3"]]]],
    ["no rows, no chips", rows(), []],
  ])("%s", (_rule, given, expected) => {
    expect(tagChips(given).map((chip) => [chip.tag, chip.ids])).toEqual(expected);
  });
});

test("distinctTagTexts keeps the first of each text ignoring case, in order", () => {
  expect(distinctTagTexts(["Dinner", "quick", "dinner", "QUICK", "Épicé", "ÉPICÉ"])).toEqual(["Dinner", "quick", "Épicé"]);
});
