// @vitest-environment jsdom
import { afterEach, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { toast as notices } from "sonner";
import { Toaster } from "../foundation/toast.tsx";
import { PreferencesCard, RelayCard } from "./settings-cards.tsx";

afterEach(() => {
  // The notice facility keeps its notices across renders.
  notices.getToasts().forEach((t) => notices.dismiss(t.id));
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
});

const refuse = () => {
  throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
};

function renderRelay() {
  const reload = vi.fn();
  render(
    <>
      <RelayCard reload={reload} />
      <Toaster />
    </>,
  );
  return reload;
}

test("saving the relay fields stores them trimmed and reloads 500 ms after the notice", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  localStorage.setItem("sorbel-relay-token", "old");
  const reload = renderRelay();
  expect((screen.getByLabelText("Token") as HTMLInputElement).value).toBe("old");
  fireEvent.change(screen.getByLabelText("Relay URL"), { target: { value: "  ws://127.0.0.1:9  " } });
  fireEvent.change(screen.getByLabelText("Token"), { target: { value: " " } });
  fireEvent.click(screen.getByRole("button", { name: "Save & Reconnect" }));
  expect(localStorage.getItem("sorbel-relay-url")).toBe("ws://127.0.0.1:9");
  expect(localStorage.getItem("sorbel-relay-token")).toBeNull();
  await act(() => vi.advanceTimersByTimeAsync(499));
  expect(screen.getByText("Relay settings saved. Reloading...")).toBeTruthy();
  expect(reload).not.toHaveBeenCalled();
  await act(() => vi.advanceTimersByTimeAsync(1));
  expect(reload).toHaveBeenCalledOnce();
});

test("a storage that cannot be read or written: empty fields, the failure notice and no reload", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(refuse);
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(refuse);
  vi.spyOn(Storage.prototype, "removeItem").mockImplementation(refuse);
  const reload = renderRelay();
  expect((screen.getByLabelText("Relay URL") as HTMLInputElement).value).toBe("");
  fireEvent.change(screen.getByLabelText("Relay URL"), { target: { value: "ws://x" } });
  fireEvent.click(screen.getByRole("button", { name: "Save & Reconnect" }));
  await act(() => vi.advanceTimersByTimeAsync(2000));
  expect(screen.getByText("Failed to save relay settings.")).toBeTruthy();
  expect(screen.queryByText("Relay settings saved. Reloading...")).toBeNull();
  expect(reload).not.toHaveBeenCalled();
});

test("a preference the storage refuses keeps showing what is stored", () => {
  localStorage.setItem("sorbel-trim-recipe-from-name", "true");
  render(<PreferencesCard />);
  const trim = screen.getByRole("checkbox", { name: 'Trim "Recipe" from Names' });
  const ratings = screen.getByRole("checkbox", { name: "Import Ratings" });
  expect([trim.getAttribute("aria-checked"), ratings.getAttribute("aria-checked")]).toEqual(["true", "true"]);
  fireEvent.click(ratings);
  expect(ratings.getAttribute("aria-checked")).toBe("false");
  expect(localStorage.getItem("sorbel-import-ratings")).toBe("false");

  vi.spyOn(Storage.prototype, "setItem").mockImplementation(refuse);
  fireEvent.click(trim);
  expect(trim.getAttribute("aria-checked")).toBe("true");
  vi.restoreAllMocks();
  expect(localStorage.getItem("sorbel-trim-recipe-from-name")).toBe("true");
});

test("a storage that throws on every read still renders the preferences with their defaults", () => {
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(refuse);
  render(<PreferencesCard />);
  const states = ["Inline Ingredient Quantities", "Import Ratings", 'Trim "Recipe" from Names'].map((name) =>
    screen.getByRole("checkbox", { name }).getAttribute("aria-checked"),
  );
  expect(states).toEqual(["true", "true", "false"]);
  expect(screen.getByRole("combobox", { name: "Measurement Units" }).textContent).toContain("Original");
});
