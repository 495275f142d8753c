import { expect, test } from "vitest";
import { checkpoint } from "./harness.ts";
import { computed, openGallery, settle, VIEWPORT_HEIGHT } from "./gallery.ts";

test.each([
  { width: 1280, deviceClass: "desktop", sidebarShown: true },
  { width: 390, deviceClass: "mobile", sidebarShown: false },
])("at $width px the gallery reports $deviceClass and shows the sidebar: $sidebarShown", async ({ width, deviceClass, sidebarShown }) => {
  const page = await openGallery({ width });
  await expect.poll(() => page.getByTestId("device-class").textContent()).toBe(deviceClass);
  expect(await page.locator("[data-slot=sidebar-container]").isVisible()).toBe(sidebarShown);
  // A window as tall as the page, so the fixed sidebar is pictured as it stands.
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewportSize({ width, height });
  await settle(page);
  await checkpoint(page, `kit-gallery-${width}`);
});

// One page for the whole table: each row is checked and reported on its own.
const STYLE_RULES = [
  { rule: "a field with a small text class still renders at 16 px", selector: "#small-field", property: "font-size", expected: "16px" },
  { rule: "an editable region renders at 16 px", selector: ".rich-text", property: "font-size", expected: "16px" },
  { rule: "headings use the serif family", selector: "section h2", property: "font-family", expected: "Fraunces, Georgia, serif" },
  { rule: "a heading outranks the serif utility class", selector: "#serif-heading", property: "font-family", expected: "Fraunces, Georgia, serif" },
  { rule: "a div with the serif class is in the bundled serif family too", selector: "#serif-div", property: "font-family", expected: "Fraunces, Georgia, serif" },
  { rule: "body text uses the sans-serif family", selector: "#body-text", property: "font-family", expected: '"DM Sans", system-ui, sans-serif' },
  { rule: "method headings use the serif family at their own size", selector: ".rich-text h2", property: "font-size", expected: "19.2px" },
  { rule: "the default button has the primary colour", selector: "[data-slot=button][data-variant=default]", property: "background-color", expected: "rgb(196, 112, 79)" },
  { rule: "a checked box has the primary colour", selector: "[data-slot=checkbox][data-state=checked]", property: "background-color", expected: "rgb(196, 112, 79)" },
  { rule: "a toggle that is on has the accent colour", selector: "[data-slot=toggle][data-state=on]", property: "background-color", expected: "rgb(139, 115, 85)" },
  { rule: "borders take the border token", selector: "[data-slot=card]", property: "border-top-color", expected: "rgb(226, 217, 204)" },
  { rule: "a field's border takes the input token", selector: "#title-field", property: "border-top-color", expected: "rgb(226, 217, 204)" },
  { rule: "an invalid field's border is destructive", selector: "[aria-invalid=true]", property: "border-top-color", expected: "rgb(181, 77, 77)" },
  { rule: "the page has the background token", selector: "body", property: "background-color", expected: "rgb(250, 247, 242)" },
  { rule: "the sidebar panel has the sidebar token", selector: "[data-slot=sidebar-inner]", property: "background-color", expected: "rgb(245, 240, 232)" },
  { rule: "card corners are the radius plus 4 px", selector: "[data-slot=card]", property: "border-top-left-radius", expected: "14px" },
  { rule: "button corners are the radius less 2 px", selector: "[data-slot=button]", property: "border-top-left-radius", expected: "8px" },
  { rule: "joined toggle items round only the outer corners", selector: "[data-slot=toggle-group-item]:nth-child(2)", property: "border-top-left-radius", expected: "0px" },
  { rule: "the first joined toggle item keeps its outer corner", selector: "[data-slot=toggle-group-item]:first-child", property: "border-top-left-radius", expected: "8px" },
  { rule: "the sidebar wrapper sets its width", selector: "[data-slot=sidebar-wrapper]", property: "--sidebar-width", expected: "16rem" },
  { rule: "a browser has no title-bar band", selector: "body", property: "--titlebar-height", expected: "0px" },
  { rule: "the calendar turns transparent inside a card", selector: "[data-slot=card-content] [data-slot=calendar]", property: "background-color", expected: "rgba(0, 0, 0, 0)" },
  { rule: "the selected day has the primary colour", selector: "[data-slot=card-content] [data-selected-single=true]", property: "background-color", expected: "rgb(196, 112, 79)" },
  { rule: "calendar day cells are 2rem square", selector: "[data-slot=card-content] [data-day]", property: "height", expected: "32px" },
  { rule: "weekday names are muted at 0.8rem", selector: "[data-slot=calendar] .rdp-weekday", property: "font-size", expected: "12.8px" },
  { rule: "a hover-only control stays hidden under a mouse", selector: "#hover-only", property: "opacity", expected: "0" },
  { rule: "a browser keeps its own scrollbars", selector: "#plain-scrollbar", property: "scrollbar-width", expected: "auto" },
  { rule: "scrollbar-hide hides the scrollbar", selector: "#hidden-scrollbar", property: "scrollbar-width", expected: "none" },
];

test("the style sheet's tokens and base rules reach the components", async () => {
  const page = await openGallery();
  for (const { rule, selector, property, expected } of STYLE_RULES) {
    expect.soft(await computed(page, selector, property), rule).toBe(expected);
  }
});

test("the two families are declared from the page's own origin, with swap, and no font service is linked", async () => {
  const page = await openGallery();
  const faces = await page.evaluate(() =>
    [...document.styleSheets].flatMap((sheet) =>
      [...sheet.cssRules]
        .filter((rule): rule is CSSFontFaceRule => rule instanceof CSSFontFaceRule)
        .map((rule) => ({
          family: rule.style.getPropertyValue("font-family").replaceAll('"', ""),
          display: rule.style.getPropertyValue("font-display"),
          sources: [...rule.style.getPropertyValue("src").matchAll(/url\("?([^")]+)"?\)/g)].map((m) => new URL(m[1]!, sheet.href ?? location.href).origin),
        })),
    ),
  );
  expect([...new Set(faces.map((f) => f.family))].sort()).toEqual(["DM Sans", "Fraunces"]);
  expect(faces.every((f) => f.display === "swap" && f.sources.length > 0 && f.sources.every((o) => o === new URL(page.url()).origin))).toBe(true);
  expect(await page.locator('link[rel="stylesheet"][href^="http"]').evaluateAll((links) => links.map((l) => (l as HTMLLinkElement).href).filter((h) => !h.startsWith(location.origin)))).toEqual([]);
});

test("inside the desktop host a transparent band of 38 px lies above everything", async () => {
  const page = await openGallery({ host: "desktop" });
  expect(await page.locator(".desktop-drag-region").boundingBox()).toEqual({ x: 0, y: 0, width: 1280, height: 38 });
  expect(await computed(page, ".desktop-drag-region", "z-index")).toBe("9999");
  expect(await computed(page, ".desktop-drag-region", "background-color")).toBe("rgba(0, 0, 0, 0)");
  expect(await computed(page, "body", "--safe-top")).toBe("38px");
  // The body is the window's height and does not scroll; its regions do.
  expect(await computed(page, "body", "overflow-y")).toBe("hidden");
  expect(await page.evaluate(() => document.body.getBoundingClientRect().height)).toBe(VIEWPORT_HEIGHT);
  expect(await computed(page, "[data-slot=sidebar-wrapper]", "min-height")).toBe("0px");
  // Thin scrollbars, except where a list hides its own.
  expect(await computed(page, "#plain-scrollbar", "scrollbar-width")).toBe("thin");
  expect(await computed(page, "#hidden-scrollbar", "scrollbar-width")).toBe("none");
  // The sidebar's product name starts below the band.
  const name = await page.locator("[data-slot=sidebar-header] h1").boundingBox();
  expect(name!.y).toBeGreaterThanOrEqual(38);
});

test("on a touch screen hover-only controls show and scrollbars are hidden", async () => {
  const page = await openGallery();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
  await page.reload();
  await page.locator("[data-slot=sidebar-wrapper]").waitFor();
  expect(await page.evaluate(() => matchMedia("(pointer: coarse)").matches)).toBe(true);
  expect(await computed(page, "#hover-only", "opacity")).toBe("1");
  expect(await computed(page, "#plain-scrollbar", "scrollbar-width")).toBe("none");
});
