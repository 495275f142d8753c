// @vitest-environment jsdom
import { afterEach, expect, test, vi } from "vitest";
import { useState } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ERROR_DESCRIPTION, ERROR_LOG_PREFIX, ERROR_TITLE, ErrorBoundary, ErrorFallback } from "./error-boundary.tsx";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

let failing = true;
function Flaky() {
  if (failing) throw new Error("secret detail");
  return <p>recovered</p>;
}

test("a render throw shows the card, logs it, and Try Again renders anew", () => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
  failing = true;
  render(
    <ErrorBoundary level="page">
      <Flaky />
    </ErrorBoundary>,
  );
  expect(screen.getByText(ERROR_TITLE)).toBeTruthy();
  expect(screen.getByText(ERROR_DESCRIPTION)).toBeTruthy();
  expect(screen.getByRole("button", { name: "Go Home" })).toBeTruthy();
  expect(screen.queryByText(/secret detail/)).toBeNull();
  const ours = logged.mock.calls.filter((call) => call[0] === ERROR_LOG_PREFIX);
  expect(ours).toHaveLength(1);
  expect(ours[0]?.[1]).toEqual(new Error("secret detail"));
  expect(String(ours[0]?.[2])).toContain("Flaky");

  // Fails again: the card comes back.
  fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
  expect(screen.getByText(ERROR_TITLE)).toBeTruthy();
  failing = false;
  fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
  expect(screen.getByText("recovered")).toBeTruthy();
});

test("a throw in a click handler shows no card", () => {
  const errors: unknown[] = [];
  const onError = (event: ErrorEvent) => {
    event.preventDefault();
    errors.push(event.error);
  };
  window.addEventListener("error", onError);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  function Clicker() {
    const [n, setN] = useState(0);
    return (
      <button
        onClick={() => {
          setN(n + 1);
          throw new Error("handler");
        }}
      >
        clicked {n}
      </button>
    );
  }
  render(
    <ErrorBoundary>
      <Clicker />
    </ErrorBoundary>,
  );
  fireEvent.click(screen.getByRole("button"));
  window.removeEventListener("error", onError);
  expect(errors).toEqual([new Error("handler")]);
  expect(screen.queryByText(ERROR_TITLE)).toBeNull();
  expect(screen.getByRole("button").textContent).toBe("clicked 1");
});

test.each([
  ["feature without onRetry: no buttons at all", "feature" as const, false, []],
  ["feature with onRetry: only Try Again", "feature" as const, true, ["Try Again"]],
  ["page without onRetry: only Go Home", "page" as const, false, ["Go Home"]],
])("%s", (_rule, level, retry, buttons) => {
  render(<ErrorFallback error={new Error("x")} level={level} {...(retry ? { onRetry: () => {} } : {})} />);
  expect(screen.queryAllByRole("button").map((b) => b.textContent)).toEqual(buttons);
});
