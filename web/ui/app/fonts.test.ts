// @vitest-environment jsdom
import { afterEach, describe, expect, test } from "vitest";
import { fontStylesheetUrl, loadWebFonts } from "./fonts.ts";

const FAMILIES =
  "family=Fraunces:ital,opsz,wght@0,9..144,100..900;1,9..144,100..900&family=DM+Sans:ital,opsz,wght@0,9..40,100..1000;1,9..40,100..1000&display=swap";

afterEach(() => document.head.replaceChildren());

describe("fontStylesheetUrl", () => {
  test.each([
    { rule: "no setting means no fonts", setting: undefined, expected: null },
    { rule: "an empty setting means no fonts", setting: "", expected: null },
    { rule: "blanks count as empty", setting: "   ", expected: null },
    { rule: "a setting that is no address means no fonts", setting: "fonts", expected: null },
    { rule: "only http and https services are asked", setting: "file:///usr/share/fonts", expected: null },
    { rule: "both families, upright and italic, with swap", setting: "https://fonts.example.test/css2", expected: `https://fonts.example.test/css2?${FAMILIES}` },
    { rule: "an address with a query gets the families appended", setting: "http://127.0.0.1:8080/css2?key=1", expected: `http://127.0.0.1:8080/css2?key=1&${FAMILIES}` },
  ])("$rule", ({ setting, expected }) => {
    expect(fontStylesheetUrl(setting)).toBe(expected);
  });
});

describe("loadWebFonts", () => {
  test("adds one stylesheet link, once", () => {
    const first = loadWebFonts(document, "https://fonts.example.test/css2");
    const second = loadWebFonts(document, "https://fonts.example.test/css2");
    expect(first).not.toBeNull();
    expect(second).toBe(first);
    const links = document.head.querySelectorAll("link");
    expect(links).toHaveLength(1);
    expect(links[0]!.rel).toBe("stylesheet");
    expect(links[0]!.href).toContain("display=swap");
  });

  test("adds nothing when fonts are off", () => {
    expect(loadWebFonts(document, "")).toBeNull();
    expect(document.head.querySelectorAll("link")).toHaveLength(0);
  });
});
