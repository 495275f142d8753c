import { describe, expect, test } from "vitest";
import { err, getOrThrow, ok, tryAsync, trySync } from "./result.ts";

describe("Result", () => {
  test("getOrThrow returns the value or throws with the error record as cause", () => {
    expect(getOrThrow(ok(3))).toBe(3);
    const failure = { type: "SqliteError", detail: 1 };
    let caught: unknown;
    try {
      getOrThrow(err(failure));
    } catch (e) {
      caught = e;
    }
    expect(caught).toBeInstanceOf(Error);
    expect((caught as Error).message).toBe("getOrThrow");
    expect((caught as Error).cause).toBe(failure);
  });

  test("trySync and tryAsync map what was thrown", async () => {
    const boom = () => {
      throw new Error("boom");
    };
    expect(trySync(() => 1, String)).toEqual({ ok: true, value: 1 });
    expect(trySync(boom, (e) => ({ type: "X", message: (e as Error).message }))).toEqual({
      ok: false,
      error: { type: "X", message: "boom" },
    });
    expect(await tryAsync(async () => 2, String)).toEqual({ ok: true, value: 2 });
    expect(await tryAsync(() => Promise.reject(new Error("late")), (e) => (e as Error).message)).toEqual({
      ok: false,
      error: "late",
    });
  });

  test("ok without a value is a success carrying undefined", () => {
    expect(ok()).toEqual({ ok: true, value: undefined });
  });
});
