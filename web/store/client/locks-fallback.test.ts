import { describe, expect, test } from "vitest";
import { createLocksFallback, installLocksFallback } from "./locks-fallback.ts";

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("locksFallback", () => {
  test("two requests for one name run one after the other, never together, in request order", async () => {
    const locks = createLocksFallback();
    const events: string[] = [];
    const hold = (label: string) => async () => {
      events.push(`${label} start`);
      await tick();
      await tick();
      events.push(`${label} end`);
      return label;
    };
    const results = await Promise.all([locks.request("a", hold("first")), locks.request("a", { mode: "exclusive" }, hold("second")), locks.request("a", hold("third"))]);
    expect(results).toEqual(["first", "second", "third"]);
    expect(events).toEqual(["first start", "first end", "second start", "second end", "third start", "third end"]);
  });

  test("a callback that fails still lets the next one have the lock, and the request gives its failure", async () => {
    const locks = createLocksFallback();
    const failing = locks.request("a", async () => {
      throw new Error("boom");
    });
    const next = locks.request("a", (lock) => lock);
    await expect(failing).rejects.toThrow("boom");
    expect(await next).toEqual({ name: "a", mode: "exclusive" });
  });

  test("different names do not wait for each other", async () => {
    const locks = createLocksFallback();
    void locks.request("held", () => new Promise(() => undefined));
    expect(await locks.request("other", () => "granted")).toBe("granted");
    expect(await locks.query()).toEqual({ held: [], pending: [] });
  });

  test("is installed only where no lock manager exists", () => {
    const without: { locks?: unknown } = {};
    installLocksFallback(without);
    expect(typeof (without.locks as { request?: unknown }).request).toBe("function");
    const own = { request: () => undefined };
    const withLocks: { locks?: unknown } = { locks: own };
    installLocksFallback(withLocks);
    expect(withLocks.locks).toBe(own);
  });
});
