// @vitest-environment jsdom
import { afterEach, describe, expect, test } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { useDeviceClass, useIsMobile, type DeviceClass } from "./use-device-class.ts";

afterEach(cleanup);

/** jsdom has no media queries: a window of a set width whose queries report changes on resize. */
function fakeWindowWidth(initial: number) {
  const listeners = new Set<() => void>();
  let width = initial;
  Object.defineProperty(window, "innerWidth", { configurable: true, get: () => width });
  window.matchMedia = (media: string) => {
    const max = Number(/max-width:\s*(\d+)px/.exec(media)?.[1] ?? Infinity);
    return {
      media,
      get matches() {
        return width <= max;
      },
      onchange: null,
      addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
      addListener: () => undefined,
      removeListener: () => undefined,
      dispatchEvent: () => false,
    } as unknown as MediaQueryList;
  };
  return {
    resize(next: number) {
      width = next;
      act(() => listeners.forEach((listener) => listener()));
    },
    listeners: () => listeners.size,
  };
}

type Seen = { isMobile: boolean; deviceClass: DeviceClass };

function renderProbe() {
  const seen: Seen[] = [];
  function Probe() {
    seen.push({ isMobile: useIsMobile(), deviceClass: useDeviceClass() });
    return null;
  }
  const view = render(<Probe />);
  return { seen, view };
}

describe("width hooks", () => {
  test.each([
    { width: 767, isMobile: true, deviceClass: "mobile" },
    { width: 768, isMobile: true, deviceClass: "tablet" },
    { width: 1023, isMobile: true, deviceClass: "tablet" },
    { width: 1024, isMobile: false, deviceClass: "desktop" },
  ])("at $width px the first render is wide, then $deviceClass (mobile: $isMobile)", ({ width, isMobile, deviceClass }) => {
    fakeWindowWidth(width);
    const { seen } = renderProbe();
    expect(seen[0]).toEqual({ isMobile: false, deviceClass: "desktop" });
    expect(seen.at(-1)).toEqual({ isMobile, deviceClass });
  });

  test("they follow the window across both breakpoints and let go of the queries on unmount", () => {
    const win = fakeWindowWidth(1280);
    const { seen, view } = renderProbe();
    expect(seen.at(-1)).toEqual({ isMobile: false, deviceClass: "desktop" });
    win.resize(900);
    expect(seen.at(-1)).toEqual({ isMobile: true, deviceClass: "tablet" });
    win.resize(500);
    expect(seen.at(-1)).toEqual({ isMobile: true, deviceClass: "mobile" });
    win.resize(1024);
    expect(seen.at(-1)).toEqual({ isMobile: false, deviceClass: "desktop" });
    expect(win.listeners()).toBeGreaterThan(0);
    view.unmount();
    expect(win.listeners()).toBe(0);
  });
});
