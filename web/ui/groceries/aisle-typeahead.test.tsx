// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { useState } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { aisleByTypeahead } from "./list-parts.tsx";
import { NewItemAisle } from "./grocery-list-views.tsx";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("aisleByTypeahead", () => {
  test.each([
    ["a first letter with nothing chosen", null, "b", "Beverages"],
    ["the same letter again steps to the next aisle with it", "Beverages", "b", "Baking Goods"],
    ["a repeated letter steps as one letter does", "Beverages", "bb", "Baking Goods"],
    ["past the last with that letter it wraps round", "Baby Products", "b", "Beverages"],
    ["more letters keep a chosen aisle that still fits", "Bakery", "bak", undefined],
    ["more letters from the chosen one find the next that fits", "Baking Goods", "bakery", "Bakery"],
    ["capitals do not matter", null, "FROZ", "Frozen Foods"],
    ["a search no aisle starts with picks nothing", "Dairy", "xq", undefined],
    ["the only aisle with a letter is not picked again", "Frozen Foods", "f", undefined],
  ])("%s", (_, current, search, expected) => {
    expect(aisleByTypeahead(current, search)).toBe(expected);
  });
});

function Menu() {
  const [aisle, setAisle] = useState<string | null>(null);
  return <NewItemAisle aisle={aisle} onChange={setAisle} />;
}

test("letters typed on the closed menu choose an aisle without opening it, and a pause starts a new search", () => {
  render(<Menu />);
  const trigger = screen.getByRole("combobox", { name: "Aisle for new items" });
  vi.useFakeTimers();
  const type = (key: string, after = 100) => {
    vi.advanceTimersByTime(after);
    fireEvent.keyDown(trigger, { key });
  };
  type("s");
  type("e");
  expect(trigger.textContent).toBe("Seafood");
  type("s", 1500);
  expect(trigger.textContent).toBe("Snacks");
  expect(trigger.getAttribute("aria-expanded")).toBe("false");
});
