// A cooking timer reaches 00:00 when its time is up, not up to a second later.
import { expect, test } from "vitest";
import { baseUrl, sharedChromium, type TestWindow, type TestWrite as Write, waitForTestWrites } from "./harness.ts";

const chromium = sharedChromium();

test("a 6-second timer started between two seconds shows 00:01 just before its 6 s are up and 00:00 when they are", async () => {
  const browser = await chromium.launch();
  // No sound card here: the beep is a tone that nobody hears.
  await browser.context.addInitScript(() => {
    (window as unknown as { AudioContext: unknown }).AudioContext = class {
      state = "running";
      currentTime = 0;
      destination = {};
      resume = async () => undefined;
      close = async () => undefined;
      createGain = () => ({ gain: { value: 1 }, connect: (next: unknown) => next });
      createOscillator = () => ({ frequency: { value: 0 }, connect: () => ({ connect: () => undefined }), start: () => undefined, stop: () => undefined });
    };
  });
  const page = await browser.open("/recipes");
  await page.clock.install();
  await waitForTestWrites(page);
  const id = await page.evaluate(async () => {
    const { writeRows } = (window as unknown as TestWindow).__sorbelTest;
    const [recipeId] = await writeRows([{ op: "insert", table: "recipes", row: { title: "Œufs mollets", method: "<p>Lower the eggs and wait 6 seconds.</p>", rating: 0 } }]);
    return recipeId!;
  });
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await page.getByRole("button", { name: "Cook", exact: true }).click();
  const chip = page.locator("[data-slot=cooking-step][data-current] [data-slot=timer-chip]");
  await chip.waitFor();
  // From here the page's time moves only as the test says; the session has been open a while.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.clock.runFor(400);
  await chip.click();
  const shown = page.locator("[data-cooking-mode] [data-slot=cooking-timer-time]");
  await shown.waitFor();
  // Each tick is set after the render of the last one, which takes real time
  // (late on a busy machine) while the page's own stands still: the clock
  // moves on only once the display shows what is due, half a second off the ticks.
  await expect.poll(() => shown.innerText()).toBe("00:06");
  const steps: [number, string][] = [[500, "00:06"], [1000, "00:05"], [1000, "00:04"], [1000, "00:03"], [1000, "00:02"], [1000, "00:01"]];
  for (const [ms, text] of steps) {
    await page.clock.runFor(ms);
    await expect.poll(() => shown.innerText()).toBe(text);
  }
  // 5990 ms in: a second is still shown, and 15 ms later the time is up.
  await page.clock.runFor(490);
  await expect.poll(() => shown.innerText()).toBe("00:01");
  await page.clock.runFor(15);
  await expect.poll(() => shown.innerText()).toBe("00:00");
}, 120_000);
