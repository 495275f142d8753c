// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { useRef } from "react";
import { cleanup, fireEvent, render } from "@testing-library/react";
import { EDGE_SWIPE_VIEWS, edgeSwipeIntent, edgeSwipeReleaseCloses, inEdgeZone, useEdgeSwipe, type EdgeSwipeOptions } from "./edge-swipe.ts";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const views = Object.entries(EDGE_SWIPE_VIEWS) as [string, EdgeSwipeOptions][];

describe("decisions", () => {
  test.each(views)("%s: 8 px is in the zone, 20 px is not, 16 px only where the edge counts", (_name, view) => {
    expect(inEdgeZone(8, view)).toBe(true);
    expect(inEdgeZone(20, view)).toBe(false);
    expect(inEdgeZone(16, view)).toBe(view === EDGE_SWIPE_VIEWS.recipeSheet);
    expect(inEdgeZone(-1, view)).toBe(false);
  });

  test.each([
    ["the recipe sheet drags past 10 px", EDGE_SWIPE_VIEWS.recipeSheet, [10, 11]],
    ["cooking mode drags past 5 px", EDGE_SWIPE_VIEWS.cookingMode, [5, 6]],
    ["the magazine reader drags past 10 px", EDGE_SWIPE_VIEWS.magazineReader, [10, 11]],
  ] as const)("%s", (_rule, view, [waits, drags]) => {
    expect(edgeSwipeIntent(waits, 0, view.startDistance)).toBe("wait");
    expect(edgeSwipeIntent(drags, 0, view.startDistance)).toBe("drag");
  });

  test.each([
    ["a mostly vertical move past 10 px is a scroll", 4, 11, "vertical"],
    ["a mostly vertical move within 10 px waits", 4, 10, "wait"],
    ["a leftward move never drags", -30, 2, "wait"],
  ] as const)("%s", (_rule, dx, dy, intent) => {
    expect(edgeSwipeIntent(dx, dy, 10)).toBe(intent);
  });

  test.each([
    ["90 px slowly closes", 90, 2000, true],
    ["50 px in 80 ms closes (625 px/s)", 50, 80, true],
    ["50 px slowly springs back", 50, 2000, false],
    ["80 px exactly, slowly, springs back", 80, 1000, false],
    ["500 px/s exactly springs back", 50, 100, false],
    ["a release left of the start springs back", -40, 10, false],
  ])("%s", (_rule, distance, elapsedMs, closes) => {
    expect(edgeSwipeReleaseCloses(distance, elapsedMs)).toBe(closes);
  });
});

describe("the hook", () => {
  function View({ onClose, options, onOuter }: { onClose: () => void; options: EdgeSwipeOptions; onOuter: () => void }) {
    const ref = useRef<HTMLDivElement>(null);
    const handlers = useEdgeSwipe(ref, onClose, options);
    return (
      <div onTouchStart={onOuter}>
        <div ref={ref} data-testid="view" {...handlers} />
      </div>
    );
  }
  const setup = (options: EdgeSwipeOptions = EDGE_SWIPE_VIEWS.recipeSheet) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const onClose = vi.fn();
    const onOuter = vi.fn();
    const { getByTestId, unmount } = render(<View onClose={onClose} options={options} onOuter={onOuter} />);
    const view = getByTestId("view");
    const touch = (type: "touchStart" | "touchMove" | "touchEnd" | "touchCancel", x: number, y = 300) => {
      const point = [{ clientX: x, clientY: y, identifier: 1, target: view }];
      const ended = type === "touchEnd" || type === "touchCancel";
      fireEvent[type](view, { touches: ended ? [] : point, changedTouches: point });
    };
    return { view, touch, onClose, onOuter, unmount };
  };

  test("8 px and 90 px right: the view follows, slides out by the window's width and closes 200 ms after release", () => {
    const { view, touch, onClose } = setup();
    touch("touchStart", 8);
    touch("touchMove", 50);
    expect(view.style.transform).toBe("translateX(42px)");
    expect(view.style.transition).toBe("none");
    touch("touchMove", 98);
    vi.advanceTimersByTime(1000);
    touch("touchEnd", 98);
    expect(view.style.transform).toBe(`translateX(${window.innerWidth}px)`);
    expect(view.style.transition).toBe("transform 250ms ease-out");
    vi.advanceTimersByTime(199);
    expect(onClose).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test.each([
    ["a 20 px start does nothing", 20, [60, 130], 2000],
    ["50 px slowly springs back", 8, [30, 58], 2000],
    ["a release without a drag does nothing", 8, [12], 10],
  ])("%s", (_rule, start, moves, heldMs) => {
    const { view, touch, onClose } = setup();
    touch("touchStart", start);
    for (const x of moves) touch("touchMove", x);
    vi.advanceTimersByTime(heldMs);
    touch("touchEnd", moves.at(-1) ?? start);
    vi.advanceTimersByTime(1000);
    expect(view.style.transform).toBe("");
    expect(onClose).not.toHaveBeenCalled();
  });

  test("a cancelled touch returns the view to rest and closes nothing", () => {
    const { view, touch, onClose } = setup();
    touch("touchStart", 8);
    touch("touchMove", 200);
    touch("touchCancel", 200);
    vi.advanceTimersByTime(1000);
    expect(view.style.transform).toBe("");
    expect(onClose).not.toHaveBeenCalled();
  });

  test("the last drag offset is judged where the view says so", () => {
    // The finger went 100 px right and came back before lifting: the release point is 30 px, the offset 100 px.
    const run = (options: EdgeSwipeOptions) => {
      const { touch, onClose, unmount } = setup(options);
      touch("touchStart", 4);
      touch("touchMove", 104);
      vi.advanceTimersByTime(2000);
      touch("touchEnd", 34);
      vi.advanceTimersByTime(1000);
      unmount();
      return onClose.mock.calls.length;
    };
    expect(run(EDGE_SWIPE_VIEWS.recipeSheet)).toBe(0);
    expect(run(EDGE_SWIPE_VIEWS.magazineReader)).toBe(1);
  });

  test("a view that goes away before the delay never runs its close action", () => {
    const { touch, onClose, unmount } = setup();
    touch("touchStart", 8);
    touch("touchMove", 120);
    touch("touchEnd", 120);
    unmount();
    vi.advanceTimersByTime(1000);
    expect(onClose).not.toHaveBeenCalled();
  });

  test("cooking mode's touches stop at its view; the sheet's go on", () => {
    const cooking = setup(EDGE_SWIPE_VIEWS.cookingMode);
    cooking.touch("touchStart", 100);
    expect(cooking.onOuter).not.toHaveBeenCalled();
    cooking.unmount();
    const sheet = setup(EDGE_SWIPE_VIEWS.recipeSheet);
    sheet.touch("touchStart", 100);
    expect(sheet.onOuter).toHaveBeenCalledTimes(1);
  });
});
