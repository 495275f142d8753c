// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { SidebarProvider, useSidebar, type SidebarContextValue } from "./sidebar.tsx";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("useSidebar", () => {
  test("outside a provider it fails with its message", () => {
    // React reports the render error on the console before rethrowing it.
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Orphan() {
      useSidebar();
      return null;
    }
    expect(() => render(<Orphan />)).toThrow(new Error("useSidebar must be used within a SidebarProvider."));
  });

  test("setOpen takes a value or an updater, toggleSidebar flips, and the state follows", () => {
    let sidebar: SidebarContextValue | undefined;
    function Probe() {
      sidebar = useSidebar();
      return <span data-testid="state">{sidebar.state}</span>;
    }
    render(
      <SidebarProvider defaultOpen={false}>
        <Probe />
      </SidebarProvider>,
    );
    const state = () => screen.getByTestId("state").textContent;
    expect(state()).toBe("collapsed");
    act(() => sidebar!.toggleSidebar());
    expect([state(), sidebar!.open]).toEqual(["expanded", true]);
    act(() => sidebar!.setOpen((open) => !open));
    expect(state()).toBe("collapsed");
    act(() => sidebar!.setOpen(true));
    expect(state()).toBe("expanded");
  });

  test.each([
    { keys: "Ctrl+b", init: { key: "b", ctrlKey: true }, toggles: true },
    { keys: "Cmd+b", init: { key: "b", metaKey: true }, toggles: true },
    { keys: "Ctrl+Shift+B", init: { key: "B", ctrlKey: true, shiftKey: true }, toggles: false },
    { keys: "b alone", init: { key: "b" }, toggles: false },
    { keys: "Alt+b", init: { key: "b", altKey: true }, toggles: false },
  ])("$keys on the window toggles the sidebar: $toggles", ({ init, toggles }) => {
    function Probe() {
      return <span data-testid="state">{useSidebar().state}</span>;
    }
    render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(screen.getByTestId("state").textContent).toBe(toggles ? "collapsed" : "expanded");
    // The browser's own action for the keys (bold text in a field) is suppressed only when it toggles.
    expect(event.defaultPrevented).toBe(toggles);
  });
});
