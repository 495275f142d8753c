import { expect, test } from "vitest";
import { integerTextOr, readDecimalText, readIntegerText } from "./text-numbers.ts";

test.each([
  ["4 people", { kind: "int", value: 4 }],
  [" +3", { kind: "int", value: 3 }],
  ["-2", { kind: "int", value: -2 }],
  ["4.9", { kind: "int", value: 4 }],
  ["10", { kind: "int", value: 10 }],
  ["abc", { kind: "invalid" }],
  ["+", { kind: "invalid" }],
  ["", { kind: "unset" }],
  [null, { kind: "unset" }],
])("the integer prefix of %j", (text, expected) => {
  expect(readIntegerText(text)).toEqual(expected);
});

test("servings that are not set or not a number fall back", () => {
  expect(integerTextOr(null, 1)).toBe(1);
  expect(integerTextOr("abc", 1)).toBe(1);
  expect(integerTextOr("6 bowls", 1)).toBe(6);
});

test.each([
  ["1.5", 1.5],
  ["2 cups", 2],
  [".25", 0.25],
  [" 3", 3],
  ["abc", null],
  ["", null],
  [null, null],
])("the decimal prefix of %j", (text, expected) => {
  expect(readDecimalText(text)).toBe(expected);
});
