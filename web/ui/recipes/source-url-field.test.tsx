// @vitest-environment jsdom
import { afterEach, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { SourceUrlField } from "./recipe-fields.tsx";

afterEach(cleanup);

test.each<[string, string, string, boolean]>([
  ["a web address shows its host and opens", "https://www.example.com/soup", "www.example.com", true],
  ["a script address shows as text with no open button", "javascript:alert(1)", "javascript:alert(1)", false],
  ["a long non-address is cut", "grandma's red recipe book, page 12", "grandma's red recipe book...", false],
])("%s", (_rule, value, label, opens) => {
  render(<SourceUrlField defaultValue={value} />);
  expect(screen.getByText(label)).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Open source URL" }) !== null).toBe(opens);
});

test("no address offers the placeholder; editing calls onChange and leaving shows the host", () => {
  const open = vi.spyOn(window, "open").mockReturnValue(null);
  const onChange = vi.fn();
  render(<SourceUrlField placeholder="https://..." onChange={(e) => onChange(e.target.value)} />);
  fireEvent.click(screen.getByRole("button", { name: "https://..." }));
  const input = screen.getByRole("textbox", { name: "Source URL" });
  expect(document.activeElement).toBe(input);
  fireEvent.change(input, { target: { value: "https://food.test/pie" } });
  expect(onChange).toHaveBeenCalledWith("https://food.test/pie");
  fireEvent.blur(input);
  expect(screen.getByText("food.test")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Open source URL" }));
  expect(open).toHaveBeenCalledWith("https://food.test/pie", "_blank", "noopener,noreferrer");
});

test("without a default the given value shows", () => {
  render(<SourceUrlField value="https://a.test/x" />);
  expect(screen.getByText("a.test")).toBeTruthy();
});
