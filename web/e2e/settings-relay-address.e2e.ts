// The relay address field says what is wrong with an address it cannot use,
// instead of saving it and reloading without a word.
import { expect, test } from "vitest";
import { checkpoint, sharedChromium } from "./harness.ts";

const chromium = sharedChromium();

test.each([
  ["1280", { width: 1280, height: 800 }],
  ["390", { width: 390, height: 844 }],
])("at %s px, \"not a url\" and an https address are refused with what is wrong; a wss address is saved", async (size, viewport) => {
  const browser = await chromium.launch({ viewport });
  const page = await browser.open("/settings");
  const field = page.getByLabel("Relay URL");
  await field.click();
  await page.keyboard.type("https://relay.example.com", { delay: 60 });
  await page.getByRole("button", { name: "Save & Reconnect" }).click();
  await page.getByText("start the address with wss:// instead of https://").waitFor();
  expect(await field.getAttribute("aria-invalid")).toBe("true");
  await field.click();
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("not a url", { delay: 60 });
  await page.getByText("This is not an address: a relay address starts with wss:// or ws://").waitFor();
  await page.waitForTimeout(600);
  expect(await page.evaluate(() => localStorage.getItem("sorbel-relay-url"))).toBeNull();
  expect(await page.getByText("Relay settings saved. Reloading...").count()).toBe(0);
  await checkpoint(page, `settings-relay-address-refused-${size}`);

  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("wss://relay.example.com", { delay: 60 });
  expect(await field.getAttribute("aria-invalid")).toBeNull();
  await page.getByRole("button", { name: "Save & Reconnect" }).click();
  await expect.poll(() => page.evaluate(() => localStorage.getItem("sorbel-relay-url")).catch(() => null)).toBe("wss://relay.example.com");
}, 120_000);
