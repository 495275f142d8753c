// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { RatingStars, nominalFillWidth, ratingAtPointer, ratingFillWidth } from "./rating-stars.tsx";

/**
 * A row at x = 100 of five 24 px stars 4 px apart (136 px), as the browser would
 * lay it out; drawn at `scale` when given, as a card entering the grid is.
 */
function laidOutRow(width = 136, scale?: number): HTMLElement {
  const row = document.createElement("div");
  const s = scale ?? 1;
  const rect = (left: number, w: number) => ({ left, width: w, right: left + w, top: 0, bottom: 24, height: 24, x: left, y: 0, toJSON: () => ({}) });
  row.getBoundingClientRect = () => rect(100, width * s);
  if (scale !== undefined) Object.defineProperty(row, "offsetWidth", { value: width });
  for (let i = 0; i < 5; i++) {
    const star = document.createElement("span");
    star.getBoundingClientRect = () => rect(100 + i * 28 * s, width === 0 ? 0 : 24 * s);
    row.append(star);
  }
  return row;
}

describe("the pure rules", () => {
  test.each([
    ["the left edge is 0", 100, 0],
    ["the middle of the row is 5", 168, 5],
    ["the right edge is 10", 236, 10],
    ["left of the row clamps to 0", 40, 0],
    ["right of the row clamps to 10", 400, 10],
    ["a gap counts, linearly: 27 px is 2", 127, 2],
  ])("ratingAtPointer: %s", (_rule, x, value) => {
    expect(ratingAtPointer(x, laidOutRow())).toBe(value);
  });

  test("a zero-width or missing row gives 0", () => {
    expect(ratingAtPointer(150, laidOutRow(0))).toBe(0);
    expect(ratingAtPointer(150, null)).toBe(0);
    expect(ratingFillWidth(7, null)).toBe(0);
  });

  test.each([
    ["7 fills three stars and half the fourth", 7, 3 * 28 + 12],
    ["10 fills all five", 10, 4 * 28 + 24],
    ["0 fills none", 0, 0],
    ["1 fills half the first", 1, 12],
    ["2 fills the first", 2, 24],
    ["12 shows as 10", 12, 136],
    ["-3 shows as 0", -3, 0],
    ["a stored 7.5 fills three stars and three quarters of the fourth", 7.5, 3 * 28 + 18],
    ["0.5 fills a quarter of the first", 0.5, 6],
    ["8.2 reaches just into the fifth", 8.2, 4 * 28 + 2.4],
  ])("ratingFillWidth: %s", (_rule, value, width) => {
    expect(ratingFillWidth(value, laidOutRow())).toBeCloseTo(width, 6);
    // A row drawn at 98 % while its card enters measures as it will stand.
    expect(ratingFillWidth(value, laidOutRow(136, 0.98))).toBeCloseTo(width, 6);
    // The drawn sizes give the same width before anything is measured.
    expect(nominalFillWidth(value, "md")).toBeCloseTo(width, 6);
  });
});

// jsdom has no pointer events; the browser's carry the mouse fields and these two.
class TestPointerEvent extends MouseEvent {
  readonly pointerId: number;
  readonly pointerType: string;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
    this.pointerType = init.pointerType ?? "touch";
  }
}

// Every star row at x = 100: five stars of `star` px, `gap` px apart.
function layOutStars(star: number, gap: number) {
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const row = this.getAttribute("data-slot") === "rating-stars-row" ? this : this.parentElement;
    const index = row === this ? 0 : Array.from(row?.children ?? []).indexOf(this);
    const left = row === this ? 100 : 100 + index * (star + gap);
    const width = row === this ? 5 * star + 4 * gap : star;
    return { left, width, right: left + width, top: 0, bottom: star, height: star, x: left, y: 0, toJSON: () => ({}) };
  });
}

describe("the control", () => {
  beforeEach(() => {
    vi.stubGlobal("PointerEvent", TestPointerEvent);
    Element.prototype.setPointerCapture = vi.fn();
    Element.prototype.releasePointerCapture = vi.fn();
    Element.prototype.hasPointerCapture = vi.fn(() => true);
    // jsdom lays nothing out: every star row is the one above.
    layOutStars(24, 4);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  const setup = (rating: number, editable = true) => {
    const onChange = vi.fn();
    const behind = vi.fn();
    const { container } = render(
      <div onClick={behind}>
        <RatingStars rating={rating} onChange={editable ? onChange : undefined} />
      </div>,
    );
    const stars = container.querySelector("[data-slot=rating-stars] > div") as HTMLElement;
    const label = container.querySelector("[data-slot=rating-stars] > span") as HTMLElement;
    const fill = container.querySelector("[data-slot=rating-stars-fill]") as HTMLElement;
    return { onChange, behind, stars, label, fill };
  };

  test("a click commits the value under it and never reaches the card behind", () => {
    const { onChange, behind, stars } = setup(4);
    fireEvent.click(stars, { clientX: 200 });
    expect(onChange).toHaveBeenCalledWith(7);
    expect(behind).not.toHaveBeenCalled();
  });

  test("choosing the current rating clears it", () => {
    const { onChange, stars } = setup(7);
    fireEvent.click(stars, { clientX: 200 });
    expect(onChange.mock.calls).toEqual([[0]]);
  });

  test("a stored 7.5 shows as it is, and choosing the 8 beside it sets 8 instead of clearing", () => {
    const { onChange, stars, label } = setup(7.5);
    expect(label.textContent).toBe("7.5/10");
    fireEvent.click(stars, { clientX: 208 });
    expect(onChange.mock.calls).toEqual([[8]]);
  });

  test("read-only stars respond to nothing and still keep their clicks", () => {
    const { onChange, behind, stars, label } = setup(12, false);
    fireEvent.pointerDown(stars, { clientX: 120, button: 0, pointerId: 1 });
    fireEvent.pointerMove(stars, { clientX: 130, pointerType: "mouse" });
    fireEvent.click(stars, { clientX: 120 });
    expect(onChange).not.toHaveBeenCalled();
    expect(behind).not.toHaveBeenCalled();
    expect(label.textContent).toBe("10/10");
  });

  test("a drag previews under the finger and commits once on release, not again on the click after it", () => {
    const { onChange, stars, label, fill } = setup(2);
    expect(fill.style.width).toBe("24px");
    fireEvent.pointerDown(stars, { clientX: 120, button: 0, pointerId: 1 });
    fireEvent.pointerMove(stars, { clientX: 236, pointerId: 1 });
    expect(label.textContent).toBe("10/10");
    expect(fill.style.width).toBe("136px");
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.pointerUp(stars, { clientX: 236, pointerId: 1 });
    fireEvent.click(stars, { clientX: 236 });
    expect(onChange.mock.calls).toEqual([[10]]);
    expect(label.textContent).toBe("2/10");
  });

  test("a mouse hover previews at 70 %, and leaving removes the preview", () => {
    const { stars, label } = setup(2);
    fireEvent.pointerMove(stars, { clientX: 200, pointerType: "mouse" });
    expect(label.textContent).toBe("7/10");
    expect(stars.querySelector(".text-primary\\/70")).not.toBeNull();
    fireEvent.pointerLeave(stars);
    expect(label.textContent).toBe("2/10");
    expect(stars.querySelector(".text-primary\\/70")).toBeNull();
  });
});

describe("size reports", () => {
  // Stars drawn wider than their nominal 24 px (26 px every 30 px), so a
  // measured fill differs from the one a row starts with.
  beforeEach(() => layOutStars(26, 4));
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  test("every row is watched by one observer, and each report measures its own row", () => {
    const observers: { callback: ResizeObserverCallback; watched: Set<Element> }[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        readonly watched = new Set<Element>();
        constructor(readonly callback: ResizeObserverCallback) {
          observers.push(this);
        }
        observe(el: Element) {
          this.watched.add(el);
        }
        unobserve(el: Element) {
          this.watched.delete(el);
        }
        disconnect() {
          this.watched.clear();
        }
      },
    );
    const { container, unmount } = render(
      <>
        <RatingStars rating={2} />
        <RatingStars rating={7} />
      </>,
    );
    const fills = [...container.querySelectorAll<HTMLElement>("[data-slot=rating-stars-fill]")];
    const rows = [...container.querySelectorAll("[data-slot=rating-stars-row]")];
    // Drawn from the nominal sizes until the first report.
    expect(fills.map((f) => f.style.width)).toEqual(["24px", "96px"]);
    const watching = observers.filter((o) => o.watched.size > 0);
    expect(watching).toHaveLength(1);
    const observer = watching[0]!;
    act(() => observer.callback([{ target: rows[1]! } as ResizeObserverEntry], observer as unknown as ResizeObserver));
    expect(fills.map((f) => f.style.width)).toEqual(["24px", `${3 * 30 + 13}px`]);
    act(() => observer.callback([{ target: rows[0]! } as ResizeObserverEntry], observer as unknown as ResizeObserver));
    expect(fills.map((f) => f.style.width)).toEqual(["26px", `${3 * 30 + 13}px`]);
    unmount();
    expect(observer.watched.size).toBe(0);
  });
});
