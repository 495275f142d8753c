import { describe, expect, test, vi } from "vitest";
import { ANNOUNCE_EVERY_MS, EXTENSION_READY_TYPE, HANDOFF_TIMEOUT_MS, readHandoffMessage, startExtensionHandoff, type HandoffWindow } from "./extension-handoff.ts";

const recipe = { title: "Pie", ingredients: ["1 apple"], categories: ["Baking"], images: [], instructions: "<p>Bake.</p>", rating: 8 };
const message = (changes: Record<string, unknown> = {}, outer: Record<string, unknown> = {}) => ({
  type: "sorbel:import",
  recipe: { ...recipe, ...changes },
  sourceUrl: "https://example.com/pie",
  ...outer,
});

describe("reading a hand-off", () => {
  test("a whole recipe is taken with its source", () => {
    expect(readHandoffMessage(message({ description: "Sweet", servings: null }))).toEqual({
      kind: "recipe",
      recipe: { title: "Pie", description: "Sweet", images: [], ingredients: ["1 apple"], instructions: "<p>Bake.</p>", categories: ["Baking"], rating: 8 },
      sourceUrl: "https://example.com/pie",
    });
  });

  test.each<[string, unknown]>([
    ["another type", { ...message(), type: "sorbel:import:ready" }],
    ["no recipe", { type: "sorbel:import" }],
    ["an empty title", message({ title: "" })],
    ["a title that is not text", message({ title: 7 })],
    ["not an object", "sorbel:import"],
    ["null", null],
  ])("ignored: %s", (_rule, data) => expect(readHandoffMessage(data).kind).toBe("ignored"));

  test.each<[string, unknown]>([
    ["ingredients as one text", message({ ingredients: "1 apple" })],
    ["a category that is not text", message({ categories: ["Baking", 3] })],
    ["no pictures list", message({ images: undefined })],
    ["a title past 1000 code units", message({ title: "x".repeat(1001) })],
    ["a description that is not text", message({ description: { html: "x" } })],
    ["a rating that is not finite", message({ rating: Number.NaN })],
    ["a rating given as text", message({ rating: "5" })],
    ["a source that is not text", message({}, { sourceUrl: 12 })],
  ])("invalid: %s", (_rule, data) => expect(readHandoffMessage(data).kind).toBe("invalid"));

  test("a title of exactly 1000 code units is taken", () => {
    expect(readHandoffMessage(message({ title: "é".repeat(1000) })).kind).toBe("recipe");
  });
});

function fakeWindow() {
  const target = new EventTarget();
  const posted: unknown[] = [];
  const win = {
    location: { origin: "http://app.test" },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
    postMessage: (data: unknown) => void posted.push(data),
  } as unknown as HandoffWindow;
  // Node's MessageEvent refuses a source that is not a port, so the fields are set by hand.
  const send = (data: unknown, from: { source?: unknown; origin?: string } = {}) =>
    target.dispatchEvent(Object.assign(new Event("message"), { data, origin: from.origin ?? "http://app.test", source: from.source ?? win }));
  return { win, posted, send };
}

describe("the hand-off", () => {
  test("announces at once and every 200 ms; the time-out does not stop it; leaving stops all", () => {
    vi.useFakeTimers();
    const { win, posted } = fakeWindow();
    const onTimeout = vi.fn();
    const stop = startExtensionHandoff(win, { onMessage: vi.fn(), onTimeout });
    expect(posted).toEqual([{ type: EXTENSION_READY_TYPE }]);
    vi.advanceTimersByTime(HANDOFF_TIMEOUT_MS - 1);
    expect(onTimeout).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onTimeout).toHaveBeenCalledTimes(1);
    expect(posted).toHaveLength(1 + HANDOFF_TIMEOUT_MS / ANNOUNCE_EVERY_MS);
    vi.advanceTimersByTime(ANNOUNCE_EVERY_MS);
    expect(posted).toHaveLength(2 + HANDOFF_TIMEOUT_MS / ANNOUNCE_EVERY_MS);
    stop();
    vi.advanceTimersByTime(10 * ANNOUNCE_EVERY_MS);
    expect(posted).toHaveLength(2 + HANDOFF_TIMEOUT_MS / ANNOUNCE_EVERY_MS);
    vi.useRealTimers();
  });

  test("takes one message, only from its own window and origin; announcing stops once one came", () => {
    vi.useFakeTimers();
    const { win, posted, send } = fakeWindow();
    const onMessage = vi.fn();
    const onTimeout = vi.fn();
    const stop = startExtensionHandoff(win, { onMessage, onTimeout });
    send(message(), { source: {} });
    send(message(), { origin: "http://evil.test" });
    send(message({ title: "" }));
    expect(onMessage).not.toHaveBeenCalled();
    send(message());
    send(message());
    expect(onMessage).toHaveBeenCalledTimes(1);
    expect(onMessage.mock.calls[0]![0].kind).toBe("recipe");
    const announced = posted.length;
    vi.advanceTimersByTime(HANDOFF_TIMEOUT_MS);
    expect(posted).toHaveLength(announced);
    expect(onTimeout).not.toHaveBeenCalled();
    stop();
    vi.useRealTimers();
  });
});
