// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { SwipeActionsRow, clampSwipeOffset, swipeIntent, swipeReleaseOpens, type SwipeAction } from "./swipe-actions-row.tsx";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const T = 144; // two actions of 72 px

describe("release", () => {
  test.each([
    ["a slow release at -80 px opens", 0, -80, 2000, true],
    ["a slow release at -60 px closes", 0, -60, 2000, false],
    ["a flick of 40 px left within 0.1 s opens", 0, -40, 100, true],
    ["a flick of 25 px is no flick and stays closed", 0, -25, 50, false],
    ["an open row dragged right past half its width closes", -T, 80, 2000, false],
    ["an open row dragged right a little stays open", -T, 60, 2000, true],
    ["a quick flick right closes an open row", -T, 40, 100, false],
    ["a drag far past the actions still only opens", 0, -400, 3000, true],
  ])("%s", (_rule, restingOffset, dx, elapsedMs, opens) => {
    expect(swipeReleaseOpens({ restingOffset, dx, elapsedMs, total: T })).toBe(opens);
  });

  test("the offset stays between 20 px past the actions and the resting place", () => {
    expect([clampSwipeOffset(-500, T), clampSwipeOffset(-100, T), clampSwipeOffset(30, T)]).toEqual([-164, -100, 0]);
  });

  test.each([
    ["a mostly vertical move of 12 px is a scroll", 3, 12, "vertical"],
    ["a sideways move of 11 px is a swipe", -11, 4, "swipe"],
    ["a move within 10 px waits", -10, 8, "wait"],
  ])("%s", (_rule, dx, dy, intent) => {
    expect(swipeIntent(dx, dy)).toBe(intent);
  });
});

describe("the row", () => {
  const touch = (target: Element, type: "touchStart" | "touchMove" | "touchEnd" | "touchCancel", x: number, y = 100) => {
    const point = [{ clientX: x, clientY: y, identifier: 1, target }];
    const ended = type === "touchEnd" || type === "touchCancel";
    fireEvent[type](target, ended ? { touches: [], changedTouches: point } : { touches: point, changedTouches: point });
  };
  const setup = () => {
    const onDelete = vi.fn();
    const actions: SwipeAction[] = [
      { key: "delete", label: "Delete", icon: null, color: "red", onClick: onDelete },
      { key: "move", label: "Move", icon: null, color: "blue", onClick: () => undefined },
    ];
    render(
      <div>
        <SwipeActionsRow actions={actions}>
          <span>Milk</span>
        </SwipeActionsRow>
        <p>elsewhere</p>
      </div>,
    );
    const content = document.querySelector("[data-slot=swipe-content]") as HTMLElement;
    const row = document.querySelector("[data-slot=swipe-actions-row]") as HTMLElement;
    return { onDelete, content, row };
  };
  const drag = (content: HTMLElement, to: number) => {
    touch(content, "touchStart", 300);
    touch(content, "touchMove", 300 + to / 2);
    touch(content, "touchMove", 300 + to);
    return content.style.transform;
  };

  test("its buttons are mounted once a touch starts on the row, not before, and stay", () => {
    const { content } = setup();
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
    expect(document.querySelector("[data-slot=swipe-actions]")).toBeNull();
    touch(content, "touchStart", 300);
    expect(screen.getAllByRole("button").map((button) => button.getAttribute("aria-label"))).toEqual(["Delete", "Move"]);
    touch(content, "touchEnd", 300);
    expect(screen.getByRole("button", { name: "Move" })).toBeDefined();
  });

  test("follows the finger without transition, clamped, and settles open at the actions' width", () => {
    const { content, row } = setup();
    expect(content.style.willChange).toBe("");
    expect(drag(content, -400)).toBe("translateX(-164px)");
    expect([content.style.transition, content.style.willChange]).toEqual(["none", "transform"]);
    touch(content, "touchEnd", -100);
    expect(row.dataset.state).toBe("open");
    expect(content.style.transform).toBe("translateX(-144px)");
    expect(content.style.transition).toBe("transform 200ms ease-out");
  });

  test("a mostly vertical drag never moves the row", () => {
    const { content, row } = setup();
    touch(content, "touchStart", 300, 100);
    touch(content, "touchMove", 297, 112);
    touch(content, "touchMove", 200, 115);
    touch(content, "touchEnd", 200, 115);
    expect(content.style.transform).toBe("");
    expect(row.dataset.state).toBe("closed");
  });

  test("tapping an action runs it once and closes; a touch elsewhere closes an open row", () => {
    const { content, row, onDelete } = setup();
    drag(content, -150);
    touch(content, "touchEnd", 150);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(row.dataset.state).toBe("closed");
    expect(content.style.transform).toBe("translateX(0px)");

    drag(content, -150);
    touch(content, "touchEnd", 150);
    expect(row.dataset.state).toBe("open");
    touch(content, "touchStart", 300);
    expect(row.dataset.state).toBe("open");
    fireEvent.touchStart(screen.getByText("elsewhere"), { touches: [{ clientX: 0, clientY: 0 }] });
    expect(row.dataset.state).toBe("closed");
  });

  test("a cancelled drag goes back to where the row rested and runs nothing", () => {
    const { content, row, onDelete } = setup();
    drag(content, -150);
    touch(content, "touchCancel", 150);
    expect([row.dataset.state, content.style.transform]).toEqual(["closed", "translateX(0px)"]);

    drag(content, -150);
    touch(content, "touchEnd", 150);
    drag(content, 120);
    touch(content, "touchCancel", 420);
    expect([row.dataset.state, content.style.transform]).toEqual(["open", "translateX(-144px)"]);
    touch(content, "touchEnd", 420);
    expect(row.dataset.state).toBe("open");
    expect(onDelete).not.toHaveBeenCalled();
  });

  test("disabled or without actions it renders its children alone", () => {
    render(
      <>
        <SwipeActionsRow actions={[]}>
          <span>one</span>
        </SwipeActionsRow>
        <SwipeActionsRow enabled={false} actions={[{ key: "x", label: "X", icon: null, color: "red", onClick: () => undefined }]}>
          <span>two</span>
        </SwipeActionsRow>
      </>,
    );
    expect(document.querySelectorAll("[data-slot=swipe-actions-row]")).toHaveLength(0);
    expect(screen.getByText("two").parentElement).toBe(document.body.firstElementChild);
  });
});
