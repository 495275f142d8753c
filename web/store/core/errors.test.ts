import { describe, expect, test } from "vitest";
import { createTransferableError } from "./errors.ts";

describe("createTransferableError", () => {
  test("an error with an error as its cause survives structuredClone as plain records", () => {
    const inner = new RangeError("inner");
    const outer = Object.assign(new Error("outer", { cause: inner }), { code: 7, retry: () => {} });
    const cloned = structuredClone(createTransferableError(outer));
    const error = cloned.error as Record<string, unknown>;
    expect(cloned.type).toBe("TransferableError");
    expect(error).toMatchObject({ name: "Error", message: "outer", code: 7, stack: outer.stack });
    expect(Object.hasOwn(error, "retry")).toBe(false);
    expect(Object.getPrototypeOf(error.cause)).toBe(Object.prototype);
    expect(error.cause).toMatchObject({ name: "RangeError", message: "inner", stack: inner.stack });
  });

  test("an exception's inherited name is kept", () => {
    const thrown = new DOMException("Quota", "QuotaExceededError");
    expect(createTransferableError(thrown).error).toMatchObject({ name: "QuotaExceededError", message: "Quota" });
  });

  test("an error that is its own cause does not loop", () => {
    const error = new Error("loop");
    (error as { cause?: unknown }).cause = error;
    expect(() => structuredClone(createTransferableError(error))).not.toThrow();
  });

  test.each<[string, unknown, unknown]>([
    ["a record is copied unchanged", { code: 1, list: [1, 2] }, { code: 1, list: [1, 2] }],
    ["a text is kept", "failed", "failed"],
    ["a function becomes its text", function named() {}, "function named() {}"],
    ["a value without a text form", Object.create(null), {}],
  ])("%s", (_rule, thrown, expected) => {
    expect(createTransferableError(thrown)).toEqual({ type: "TransferableError", error: expected });
  });

  test("a value that neither copies nor has a text form", () => {
    const thrown = Object.assign(Object.create(null), { run: () => {} });
    expect(createTransferableError(thrown).error).toBe("[Unserializable Object]");
  });
});
