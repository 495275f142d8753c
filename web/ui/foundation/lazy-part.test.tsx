// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { afterEach, expect, test } from "vitest";
import { lazyPart, preloadWhenIdle } from "./lazy-part.ts";

afterEach(cleanup);

// Idle periods handed out by the test, one at a time.
function fakeIdle() {
  const waiting = new Map<number, () => void>();
  let last = 0;
  return {
    waiting,
    scheduler: {
      request: (callback: () => void) => {
        waiting.set(++last, callback);
        return last;
      },
      cancel: (handle: number) => void waiting.delete(handle),
    },
    /** Runs the one pending idle callback and lets the promises it started settle. */
    async idle() {
      expect(waiting.size).toBe(1);
      const [handle, callback] = [...waiting][0]!;
      waiting.delete(handle);
      callback();
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
  };
}

test("one preload per idle period, in order, a failed one not stopping the rest", async () => {
  const idle = fakeIdle();
  const ran: string[] = [];
  const preload = (name: string, fails = false) => async () => {
    ran.push(name);
    if (fails) throw new Error(`${name} is gone`);
  };
  preloadWhenIdle([preload("a"), preload("b", true), preload("c")], idle.scheduler);
  expect(ran).toEqual([]);
  await idle.idle();
  expect(ran).toEqual(["a"]);
  await idle.idle();
  expect(ran).toEqual(["a", "b"]);
  await idle.idle();
  expect(ran).toEqual(["a", "b", "c"]);
  await idle.idle();
  expect(idle.waiting.size).toBe(0);
});

test("the next preload waits for the one before to settle; the cancel drops the rest", async () => {
  const idle = fakeIdle();
  const ran: string[] = [];
  let finishFirst = () => {};
  const first = () => {
    ran.push("first");
    return new Promise<void>((resolve) => (finishFirst = resolve));
  };
  const cancel = preloadWhenIdle(
    [
      first,
      async () => {
        ran.push("second");
      },
    ],
    idle.scheduler,
  );
  await idle.idle();
  expect(idle.waiting.size).toBe(0);
  finishFirst();
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(idle.waiting.size).toBe(1);
  cancel();
  expect(idle.waiting.size).toBe(0);
  expect(ran).toEqual(["first"]);
});

test("a part loads once, whether preloaded or shown, and renders what it loaded", async () => {
  let loads = 0;
  const part = lazyPart(async () => {
    loads++;
    return ({ name }: { readonly name: string }) => <p>hello {name}</p>;
  });
  const preloaded = part.preload();
  expect(part.preload()).toBe(preloaded);
  render(
    <Suspense fallback={<p>loading</p>}>
      <part.Component name="Ada" />
    </Suspense>,
  );
  expect(await screen.findByText("hello Ada")).toBeTruthy();
  expect(loads).toBe(1);
});
