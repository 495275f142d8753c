// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { createDelayedCall, flushPendingCalls, useDelayedCall } from "./delayed-call.ts";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

test("every call restarts the wait and the latest arguments run once", () => {
  const fn = vi.fn();
  const call = createDelayedCall(fn, 1000);
  call("a");
  vi.advanceTimersByTime(900);
  call("b");
  vi.advanceTimersByTime(900);
  expect(fn).not.toHaveBeenCalled();
  vi.advanceTimersByTime(100);
  expect(fn.mock.calls).toEqual([["b"]]);
  vi.advanceTimersByTime(5000);
  expect(fn).toHaveBeenCalledTimes(1);
});

test("flush runs now and only once; cancel drops the call", () => {
  const fn = vi.fn();
  const call = createDelayedCall(fn, 1000);
  call(1);
  call.flush();
  call.flush();
  vi.advanceTimersByTime(2000);
  expect(fn.mock.calls).toEqual([[1]]);
  call(2);
  call.cancel();
  vi.advanceTimersByTime(2000);
  expect(fn).toHaveBeenCalledTimes(1);
});

test("the page's waiting calls all run when the page is left or hidden", () => {
  const title = vi.fn();
  const servings = vi.fn();
  createDelayedCall(title, 1000)("Soup");
  const s = createDelayedCall(servings, 1000);
  s("4");
  window.dispatchEvent(new Event("pagehide"));
  expect(title.mock.calls).toEqual([["Soup"]]);
  expect(servings.mock.calls).toEqual([["4"]]);
  s("6");
  Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
  document.dispatchEvent(new Event("visibilitychange"));
  expect(servings.mock.calls).toEqual([["4"], ["6"]]);
  flushPendingCalls();
  expect(servings).toHaveBeenCalledTimes(2);
});

test("a call waiting when its component unmounts still runs, with the latest function", () => {
  const seen: string[] = [];
  let call: ((text: string) => void) | undefined;
  function Field({ prefix }: { prefix: string }) {
    call = useDelayedCall((text: string) => void seen.push(prefix + text), 1000);
    return null;
  }
  const view = render(<Field prefix="a:" />);
  call!("x");
  view.rerender(<Field prefix="b:" />);
  view.unmount();
  vi.advanceTimersByTime(1000);
  expect(seen).toEqual(["b:x"]);
});
