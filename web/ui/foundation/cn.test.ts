import { describe, expect, test } from "vitest";
import { cn } from "./cn.ts";

describe("cn", () => {
  test.each([
    { rule: "a later class of the same group replaces the earlier one", input: ["px-2", "px-4"], expected: "px-4" },
    { rule: "a caller's height replaces the kit's", input: ["h-9 w-full", "h-12"], expected: "w-full h-12" },
    { rule: "colours of one property conflict, of different properties do not", input: ["bg-primary text-primary-foreground", "bg-destructive"], expected: "text-primary-foreground bg-destructive" },
    { rule: "a font size and a text colour do not conflict", input: ["text-sm", "text-muted-foreground"], expected: "text-sm text-muted-foreground" },
    { rule: "font sizes conflict", input: ["text-sm", "text-base"], expected: "text-base" },
    { rule: "a side padding overrides its share of an all-round padding", input: ["p-6", "px-2"], expected: "p-6 px-2" },
    { rule: "an all-round padding drops earlier side paddings", input: ["px-2 py-1", "p-4"], expected: "p-4" },
    { rule: "the same class under a different variant is kept", input: ["opacity-0", "hover:opacity-100", "touch:opacity-100"], expected: "opacity-0 hover:opacity-100 touch:opacity-100" },
    { rule: "conflicts are resolved per variant", input: ["hover:bg-secondary", "hover:bg-accent"], expected: "hover:bg-accent" },
    { rule: "token radii conflict with each other", input: ["rounded-md", "rounded-none"], expected: "rounded-none" },
    { rule: "arbitrary values conflict with scale values", input: ["max-h-[300px]", "max-h-96"], expected: "max-h-96" },
    { rule: "falsy values are skipped", input: ["a", false, null, undefined, 0, "", "b"], expected: "a b" },
    { rule: "records count the keys whose values are truthy", input: [{ "font-medium": true, hidden: false }, "flex"], expected: "font-medium flex" },
    { rule: "nested arrays are flattened in order", input: [["p-1", ["p-2"]], "m-1"], expected: "p-2 m-1" },
    { rule: "classes outside the framework pass through", input: ["rich-text", "method-editor"], expected: "rich-text method-editor" },
  ])("$rule", ({ input, expected }) => {
    expect(cn(...input)).toBe(expected);
  });
});
