// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { createDelayedCall, flushPendingCalls, useDelayedCall, useDelayedValue } from "./delayed-call.ts";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

test("every call restarts the wait; one run with the latest arguments", () => {
  const fn = vi.fn();
  const call = createDelayedCall(fn, 50);
  call("a");
  vi.advanceTimersByTime(40);
  call("b");
  vi.advanceTimersByTime(40);
  expect(fn).not.toHaveBeenCalled();
  expect(call.pending()).toBe(true);
  vi.advanceTimersByTime(10);
  expect(fn.mock.calls).toEqual([["b"]]);
  expect(call.pending()).toBe(false);
  vi.advanceTimersByTime(500);
  expect(fn).toHaveBeenCalledTimes(1);
});

test("flush runs the waiting call now and once; cancel drops it; flushing nothing does nothing", () => {
  const fn = vi.fn();
  const call = createDelayedCall(fn, 50);
  call.flush();
  call(1);
  call.flush();
  vi.advanceTimersByTime(100);
  expect(fn.mock.calls).toEqual([[1]]);
  call(2);
  call.cancel();
  vi.advanceTimersByTime(100);
  expect(fn.mock.calls).toEqual([[1]]);
});

test("flushPendingCalls runs every waiting call of the page, and only those", () => {
  const first = vi.fn();
  const second = vi.fn();
  const idle = vi.fn();
  createDelayedCall(idle, 50);
  const a = createDelayedCall(first, 300);
  const b = createDelayedCall(second, 50);
  a("x");
  b("y");
  flushPendingCalls();
  expect([first.mock.calls, second.mock.calls, idle.mock.calls]).toEqual([[["x"]], [["y"]], []]);
  vi.advanceTimersByTime(500);
  expect(first).toHaveBeenCalledTimes(1);
});

test("a hook's waiting call still runs after its component unmounts, with the latest function", () => {
  const seen: string[] = [];
  let call: ((text: string) => void) | undefined;
  function Field({ label }: { label: string }) {
    call = useDelayedCall((text: string) => seen.push(`${label}:${text}`), 300);
    return null;
  }
  const view = render(<Field label="old" />);
  call?.("chi");
  view.rerender(<Field label="new" />);
  view.unmount();
  vi.advanceTimersByTime(300);
  expect(seen).toEqual(["new:chi"]);
});

test("the delayed value follows once the value has stayed put, functions included", () => {
  const shown: unknown[] = [];
  function Show({ value }: { value: unknown }) {
    shown.push(useDelayedValue(value, 50));
    return null;
  }
  const view = render(<Show value="a" />);
  view.rerender(<Show value="b" />);
  act(() => void vi.advanceTimersByTime(30));
  const fn = () => "not called";
  view.rerender(<Show value={fn} />);
  act(() => void vi.advanceTimersByTime(30));
  expect(shown.at(-1)).toBe("a");
  act(() => void vi.advanceTimersByTime(20));
  expect(shown.at(-1)).toBe(fn);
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

test("a call with its own page-leave handler runs that instead, once, with the latest arguments; flushing still runs the call", () => {
  const write = vi.fn();
  const leave = vi.fn();
  const call = createDelayedCall(write, 1000, { onPageLeave: leave });
  call("a");
  call("ab");
  window.dispatchEvent(new Event("pagehide"));
  window.dispatchEvent(new Event("pagehide"));
  expect(leave.mock.calls).toEqual([["ab"]]);
  expect(write).not.toHaveBeenCalled();
  vi.advanceTimersByTime(2000);
  expect(write).not.toHaveBeenCalled();
  call("abc");
  flushPendingCalls();
  expect(write.mock.calls).toEqual([["abc"]]);
  expect(leave).toHaveBeenCalledTimes(1);
});
