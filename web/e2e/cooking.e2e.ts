// Cooking mode on the real store, opened from the recipe sheet's "Cook" the way a
// person opens it: the remembered step, paging by keys and buttons, servings and
// the scaled checklist, timers that ring under a controlled clock, the chips'
// amounts, a recipe without steps, touch swipes, and the screen kept awake.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { baseUrl, checkpoint, sharedChromium, type TestWindow, type TestWrite as Write, waitForTestWrites } from "./harness.ts";
import { touchScreen } from "./touch.ts";

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
const HOUR = 3_600_000;
const SLOW = 120_000;
const chromium = sharedChromium();


type RecipeFixture = { title: string; method?: string; servings?: string; lines?: string[] };

async function openApp(viewport = WIDE, init?: () => void): Promise<Page> {
  const browser = await chromium.launch({ viewport });
  if (init !== undefined) await browser.context.addInitScript(init);
  const page = await browser.open("/recipes");
  await waitForTestWrites(page);
  return page;
}

/** Writes a recipe with its lines into the store and gives its id once the worker has it. */
async function addRecipe(page: Page, recipe: RecipeFixture): Promise<string> {
  return page.evaluate(async ({ title, method = "", servings = null, lines = [] }) => {
    const { writeRows } = (window as unknown as TestWindow).__sorbelTest;
    const [id] = await writeRows([{ op: "insert", table: "recipes", row: { title, method, servings, rating: 0 } }]);
    if (lines.length > 0) await writeRows(lines.map((item) => ({ op: "insert", table: "ingredients", row: { recipeId: id, item } })));
    return id!;
  }, recipe);
}

const cooking = (page: Page) => page.locator("[data-cooking-mode]");
const currentStep = (page: Page) => page.locator("[data-slot=cooking-step][data-current]");
const button = (page: Page, name: string) => cooking(page).getByRole("button", { name, exact: true });

async function openSheet(page: Page, id: string): Promise<void> {
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await page.locator("[data-slot=recipe-editor]").waitFor();
}

/** Opens the recipe's sheet and presses "Cook". */
async function cook(page: Page, id: string): Promise<void> {
  await openSheet(page, id);
  await page.getByRole("button", { name: "Cook", exact: true }).click();
  await cooking(page).waitFor();
}

async function expectStep(page: Page, badge: string, text?: string): Promise<void> {
  await currentStep(page).getByText(badge, { exact: true }).waitFor();
  if (text !== undefined) expect(await currentStep(page).locator("p").innerText()).toBe(text);
}

const savedStep = (page: Page) =>
  page.evaluate(() => {
    const saved = localStorage.getItem("sorbel-cooking-state");
    return saved === null ? null : (JSON.parse(saved) as { recipeId: string; stepIndex: number }).stepIndex;
  });

const fiveSteps = "<ol><li>Chop.</li><li>Fry.</li><li>Stir.</li><li>Simmer.</li><li>Serve.</li></ol>";

test("the remembered step: 3 hours old opens its step, a reload comes back to it, 5 hours old opens the editor", async () => {
  const page = await openApp();
  const id = await addRecipe(page, { title: "Stew", method: fiveSteps });
  const now = Date.now();
  await page.evaluate(([r, t]) => localStorage.setItem("sorbel-cooking-state", JSON.stringify({ recipeId: r, stepIndex: 3, timestamp: t })), [id, now] as const);
  await page.clock.setFixedTime(now + 3 * HOUR);
  await openSheet(page, id);
  await expectStep(page, "Step 4 of 5", "Simmer.");
  // The first step shown is saved at once, with the time it was shown.
  const saved = await page.evaluate(() => JSON.parse(localStorage.getItem("sorbel-cooking-state")!) as { stepIndex: number; timestamp: number });
  expect(saved).toEqual({ recipeId: id, stepIndex: 3, timestamp: now + 3 * HOUR });

  await button(page, "Previous").click();
  await expectStep(page, "Step 3 of 5", "Stir.");
  expect(await savedStep(page)).toBe(2);
  await page.reload();
  await expectStep(page, "Step 3 of 5", "Stir.");

  await button(page, "Exit cooking mode").click();
  await cooking(page).waitFor({ state: "detached" });
  expect(await savedStep(page)).toBeNull();
  await page.evaluate(([r, t]) => localStorage.setItem("sorbel-cooking-state", JSON.stringify({ recipeId: r, stepIndex: 1, timestamp: t })), [id, now] as const);
  await page.clock.setFixedTime(now + 5 * HOUR);
  await openSheet(page, id);
  await page.waitForTimeout(300);
  expect(await cooking(page).count()).toBe(0);
}, SLOW);

test("keys and buttons page within the steps; a saved index past the end shows the last step with Done; Escape leaves only cooking", async () => {
  const page = await openApp();
  const id = await addRecipe(page, { title: "Soup", method: "<ol><li>One.</li><li>Two.</li><li>Three.</li><li>Four.</li></ol>" });
  await page.evaluate((r) => localStorage.setItem("sorbel-cooking-state", JSON.stringify({ recipeId: r, stepIndex: 9, timestamp: Date.now() })), id);
  await openSheet(page, id);
  await expectStep(page, "Step 4 of 4", "Four.");
  expect(await savedStep(page)).toBe(3);
  expect(await button(page, "Done").isVisible()).toBe(true);
  expect(await button(page, "Next").count()).toBe(0);
  await page.keyboard.press("Space");
  await page.keyboard.press("ArrowRight");
  await expectStep(page, "Step 4 of 4");
  expect(await page.evaluate(() => scrollY)).toBe(0);

  await page.keyboard.press("ArrowLeft");
  await expectStep(page, "Step 3 of 4", "Three.");
  await button(page, "Go to step 1").click();
  await expectStep(page, "Step 1 of 4", "One.");
  expect(await button(page, "Previous").isDisabled()).toBe(true);
  await page.keyboard.press("Space");
  await expectStep(page, "Step 2 of 4", "Two.");
  await button(page, "Next").click();
  await expectStep(page, "Step 3 of 4");
  // After the 300 ms ease, the current dot is the wide one.
  await page.waitForTimeout(400);
  const dots = await cooking(page)
    .locator("[data-slot=cooking-dots] button")
    .evaluateAll((all) => all.map((b) => [Math.round(b.getBoundingClientRect().width), Number(getComputedStyle(b).opacity)]));
  expect(dots).toEqual([
    [8, 0.3],
    [8, 0.3],
    [32, 1],
    [8, 0.3],
  ]);
  await page.keyboard.press("I");
  await cooking(page).locator("[data-slot=cooking-panel]").waitFor();
  await page.keyboard.press("i");
  await cooking(page).locator("[data-slot=cooking-panel]").waitFor({ state: "detached" });

  await page.keyboard.press("Escape");
  await cooking(page).waitFor({ state: "detached" });
  expect(await page.locator("[data-slot=recipe-editor]").count()).toBe(1);
  expect(new URL(page.url()).searchParams.get("recipeId")).toBe(id);
  // "Done" on the last step leaves too.
  await page.getByRole("button", { name: "Cook", exact: true }).click();
  await page.keyboard.press("ArrowLeft");
  for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
  await button(page, "Done").click();
  await cooking(page).waitFor({ state: "detached" });
  expect(await page.locator("[data-slot=recipe-editor]").count()).toBe(1);
}, SLOW);

const checklistTexts = (page: Page) => page.locator("[data-slot=cooking-checklist] button").allInnerTexts();

test("servings 4 to 6: + twice scales every line by 1.5, - stops at 1; lines tick off; no number hides the control", async () => {
  const page = await openApp();
  const id = await addRecipe(page, {
    title: "Pancakes",
    servings: "4 to 6",
    method: "<p>Whisk the flour with the milk.</p><p>Add the eggs and the butter.</p>",
    lines: ["2 cups flour", "1 cup milk", "2 eggs", "salt to taste", "3 tbsp butter"],
  });
  await cook(page, id);
  await button(page, "Ingredients").click();
  const panel = cooking(page).locator("[data-slot=cooking-panel]");
  await panel.getByText("Ingredients", { exact: true }).waitFor();
  expect(await checklistTexts(page)).toEqual(["2 cups flour", "1 cup milk", "2 eggs", "3 tbsp butter", "salt to taste"]);
  expect(await panel.locator("[data-slot=cooking-servings-target]").innerText()).toBe("4");
  expect(await panel.getByText("4x →").count()).toBe(0);

  await button(page, "Increase servings").click();
  await button(page, "Increase servings").click();
  await panel.getByText("4x → 6x", { exact: true }).waitFor();
  expect(await checklistTexts(page)).toEqual(["3 cups flour", "1½ cups milk", "3 eggs", "4½ tbsp butter", "salt to taste"]);
  for (let i = 0; i < 8; i++) await button(page, "Decrease servings").click();
  expect(await panel.locator("[data-slot=cooking-servings-target]").innerText()).toBe("1");
  await panel.getByText("4x → 1x", { exact: true }).waitFor();

  await panel.getByRole("button", { name: "½ cup flour" }).click();
  await panel.getByRole("button", { name: "½ eggs" }).click();
  await panel.getByText("2/5 done", { exact: true }).waitFor();
  const struck = await panel
    .locator("[data-slot=cooking-checklist] button[aria-pressed=true] span:last-child")
    .evaluateAll((all) => all.map((s) => getComputedStyle(s).textDecorationLine));
  expect(struck).toEqual(["line-through", "line-through"]);
  await panel.getByRole("button", { name: "½ cup flour" }).click();
  await panel.getByText("1/5 done", { exact: true }).waitFor();

  await page.keyboard.press("Escape");
  const plain = await addRecipe(page, { title: "Toast", servings: "a few", method: "<p>Toast the bread.</p>", lines: ["2 slices bread"] });
  await cook(page, plain);
  await button(page, "Ingredients").click();
  await cooking(page).locator("[data-slot=cooking-panel]").getByText("0/1 done").waitFor();
  expect(await cooking(page).getByText("Servings:").count()).toBe(0);
  expect(await checklistTexts(page)).toEqual(["2 slices bread"]);
}, SLOW);

test("scaled lines keep their ranges, sizes, plurals and second amounts; every spelling of a ranged time is one chip timed by its upper bound", async () => {
  const page = await openApp();
  const id = await addRecipe(page, {
    title: "Shakshuka",
    servings: "2",
    method: "<ol><li>Simmer the tomatoes 8-10 minutes, then crack in the eggs and cook 8 to 10 minutes more.</li></ol>",
    lines: ["4-6 large eggs", "1 (14 oz) can tomatoes", "1 clove garlic", "1 lb 4 oz lamb mince", "1 cup plus 2 tablespoons flour"],
  });
  await cook(page, id);
  const chip = currentStep(page).locator("[data-slot=timer-chip]");
  expect(await chip.allInnerTexts()).toEqual(["8-10 minutes", "8 to 10 minutes"]);
  expect(await currentStep(page).innerText()).not.toContain("8-8-10");
  await chip.first().click();
  await chip.last().click();
  await expect.poll(() => timerPills(page).count()).toBe(2);
  expect(await timerPills(page).locator("span.truncate").allInnerTexts()).toEqual(["8-10 minutes", "8 to 10 minutes"]);
  for (const time of await timerPills(page).locator("[data-slot=cooking-timer-time]").allInnerTexts()) expect(["10:00", "09:59", "09:58"]).toContain(time);

  await button(page, "Ingredients").click();
  const panel = cooking(page).locator("[data-slot=cooking-panel]");
  await panel.getByText("Ingredients", { exact: true }).waitFor();
  await button(page, "Increase servings").click();
  await button(page, "Increase servings").click();
  await panel.getByText("2x → 4x", { exact: true }).waitFor();
  expect((await checklistTexts(page)).toSorted()).toEqual([
    "2 (14 oz) cans tomatoes",
    "2 cloves garlic",
    "2 cups plus 4 tbsp flour",
    "2 lb 8 oz lamb mince",
    "8–12 large eggs",
  ]);
  expect(await currentStep(page).locator("[data-slot=ingredient-chip]").allInnerTexts()).toEqual(["2 cans tomatoes", "8–12 eggs"]);
  await checkpoint(page, "cooking-scaled-1280");
  await page.setViewportSize(NARROW);
  await page.waitForTimeout(350);
  await checkpoint(page, "cooking-scaled-390");
}, SLOW);

/** Records the tones the page plays instead of playing them. */
function stubAudio() {
  const tones: { frequency: number; gain: number; seconds: number }[] = [];
  (window as unknown as { __tones: typeof tones }).__tones = tones;
  class FakeContext {
    state = "suspended";
    currentTime = 0;
    destination = {};
    resume() {
      this.state = "running";
      return Promise.resolve();
    }
    close() {
      return Promise.resolve();
    }
    createGain() {
      return { gain: { value: 1 }, connect: (next: unknown) => next };
    }
    createOscillator() {
      const tone = { frequency: 0, gain: 0, seconds: 0 };
      let start = 0;
      return {
        frequency: { value: 0 },
        connect(gain: { gain: { value: number } }) {
          tone.gain = gain.gain.value;
          return { connect: () => undefined };
        },
        start(at: number) {
          start = at;
          tone.frequency = this.frequency.value;
        },
        stop(at: number) {
          tone.seconds = at - start;
          tones.push(tone);
        },
      };
    }
  }
  (window as unknown as { AudioContext: unknown }).AudioContext = FakeContext;
}

const tones = (page: Page) => page.evaluate(() => (window as unknown as { __tones: unknown[] }).__tones);
const timerPills = (page: Page) => cooking(page).locator("[data-slot=cooking-timer]");

test("timers: each tap starts another, a 5-minute one rings once on time, pulses and offers only Dismiss", async () => {
  const page = await openApp(WIDE, stubAudio);
  await page.clock.install();
  const id = await addRecipe(page, {
    title: "Risotto with a title long enough to be cut short in the header of cooking mode on a phone",
    servings: "4",
    method: "<ol><li>Toast the rice in the butter for 2 minutes, then add the stock.</li><li>Simmer for 5 minutes and stir in the cheese.</li></ol>",
    lines: ["300 g rice", "2 tbsp butter", "1 l stock", "50 g cheese"],
  });
  await cook(page, id);
  await button(page, "Next").click();
  await expectStep(page, "Step 2 of 2");
  const chip = currentStep(page).locator("[data-slot=timer-chip]");
  expect(await chip.innerText()).toBe("5 minutes");
  await chip.click();
  await chip.click();
  await timerPills(page).nth(1).waitFor();
  const times = () => timerPills(page).locator("[data-slot=cooking-timer-time]").allInnerTexts();
  expect(await timerPills(page).locator("span.truncate").allInnerTexts()).toEqual(["5 minutes", "5 minutes"]);
  for (const time of await times()) expect(["05:00", "04:59", "04:58"]).toContain(time);
  // The taps started timers; they did not page.
  await expectStep(page, "Step 2 of 2");

  await timerPills(page).nth(1).getByRole("button", { name: "Pause timer" }).click();
  const paused = (await times())[1]!;
  await page.clock.runFor(60_000);
  // The display moves on the session's one-second tick, so it may show the
  // second before; its render after the ticks lands in real time.
  await expect.poll(async () => ["04:01", "04:00", "03:59", "03:58"].includes((await times())[0]!)).toBe(true);
  expect((await times())[1]).toBe(paused);
  await page.clock.runFor(4 * 60_000);
  const finished = timerPills(page).first();
  await finished.getByText("00:00").waitFor();
  expect(await finished.getAttribute("data-finished")).toBe("true");
  expect(await finished.evaluate((el) => getComputedStyle(el).animationName)).toBe("pulse");
  expect(await finished.getByRole("button").evaluateAll((all) => all.map((b) => b.getAttribute("aria-label")))).toEqual(["Dismiss timer"]);
  expect(await tones(page)).toEqual([{ frequency: 880, gain: 0.3, seconds: 0.5 }]);
  await page.clock.runFor(10_000);
  expect(await tones(page)).toHaveLength(1);
  expect(await timerPills(page).nth(1).getByRole("button").evaluateAll((all) => all.map((b) => b.getAttribute("aria-label")))).toEqual([
    "Resume timer",
    "Reset timer",
  ]);

  await currentStep(page).locator("[data-slot=ingredient-chip]", { hasText: "cheese" }).click();
  await button(page, "Ingredients").click();
  await cooking(page).getByText("1/4 done").waitFor();
  await checkpoint(page, "cooking-1280");

  await finished.getByRole("button", { name: "Dismiss timer" }).click();
  await page.waitForFunction(() => document.querySelectorAll("[data-slot=cooking-timer]").length === 1);
}, SLOW);

test("chips: with the setting on the line's amount shows unless the step states one; off shows the mention only", async () => {
  const page = await openApp();
  const id = await addRecipe(page, {
    title: "Cake",
    servings: "4",
    method: "<p>Add 2 cups of flour and the sugar, then the salt.</p>",
    lines: ["2 cups flour", "1 cup sugar", "salt to taste"],
  });
  const chips = () => currentStep(page).locator("[data-slot=ingredient-chip]").allInnerTexts();
  await cook(page, id);
  expect(await chips()).toEqual(["flour", "1 cup sugar", "salt"]);
  await currentStep(page).locator("[data-slot=ingredient-chip]", { hasText: "sugar" }).click();
  await button(page, "Ingredients").click();
  await cooking(page).getByText("1/3 done").waitFor();

  await page.keyboard.press("Escape");
  await page.evaluate(() => localStorage.setItem("sorbel-cooking-inline-units", "false"));
  await page.getByRole("button", { name: "Cook", exact: true }).click();
  await cooking(page).waitFor();
  expect(await chips()).toEqual(["flour", "sugar", "salt"]);
}, SLOW);

test("a recipe without a method shows that it has no steps, and no dots", async () => {
  const page = await openApp(NARROW);
  const id = await addRecipe(page, { title: "Leftovers", lines: ["rice"] });
  await cook(page, id);
  await cooking(page).getByText("No steps found", { exact: true }).waitFor();
  await cooking(page).getByText("This recipe doesn't have directions yet", { exact: true }).waitFor();
  expect(await cooking(page).locator("[data-slot=cooking-dots]").count()).toBe(0);
  expect(await cooking(page).locator("[data-slot=cooking-step]").count()).toBe(0);
  await checkpoint(page, "cooking-empty-390");
  await button(page, "Done").click();
  await cooking(page).waitFor({ state: "detached" });
}, SLOW);

/** A wake lock that records what the page asks of it; `__lockHide` drops held locks as the platform does. */
function stubWakeLock() {
  const log: string[] = [];
  const held: EventTarget[] = [];
  let visibility: DocumentVisibilityState = "visible";
  Object.defineProperty(document, "visibilityState", { get: () => visibility, configurable: true });
  const w = window as unknown as { __lockLog: string[]; __setVisibility: (v: DocumentVisibilityState) => void };
  w.__lockLog = log;
  w.__setVisibility = (v) => {
    visibility = v;
    if (v === "hidden") for (const lock of held.splice(0)) (lock as unknown as { drop(): void }).drop();
    document.dispatchEvent(new Event("visibilitychange"));
  };
  class Sentinel extends EventTarget {
    released = false;
    type = "screen";
    drop() {
      if (this.released) return;
      this.released = true;
      log.push("released");
      this.dispatchEvent(new Event("release"));
    }
    release() {
      this.drop();
      return Promise.resolve();
    }
  }
  Object.defineProperty(navigator, "wakeLock", {
    configurable: true,
    value: {
      request(type: string) {
        log.push(`request ${type}`);
        const lock = new Sentinel();
        held.push(lock);
        return Promise.resolve(lock);
      },
    },
  });
}

test("the screen stays awake: a lock while cooking, asked for again when the page shows, released on leaving", async () => {
  const page = await openApp(WIDE, stubWakeLock);
  const id = await addRecipe(page, { title: "Bread", method: "<p>Knead.</p>" });
  const log = () => page.evaluate(() => (window as unknown as { __lockLog: string[] }).__lockLog);
  await cook(page, id);
  await page.waitForFunction(() => (window as unknown as { __lockLog: string[] }).__lockLog.length === 1);
  await page.evaluate(() => (window as unknown as { __setVisibility(v: string): void }).__setVisibility("hidden"));
  expect(await log()).toEqual(["request screen", "released"]);
  await page.evaluate(() => (window as unknown as { __setVisibility(v: string): void }).__setVisibility("visible"));
  await page.waitForFunction(() => (window as unknown as { __lockLog: string[] }).__lockLog.length === 3);
  await button(page, "Exit cooking mode").click();
  await cooking(page).waitFor({ state: "detached" });
  await page.waitForFunction(() => (window as unknown as { __lockLog: string[] }).__lockLog.length === 4);
  expect(await log()).toEqual(["request screen", "released", "request screen", "released"]);
}, SLOW);

const track = (page: Page) => cooking(page).locator("[data-slot=cooking-track]");
const trackShift = (page: Page) => track(page).evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).e);

test("touch: 30 % pages on in 245 ms, 20 % springs back, the first step gives a fifth, the edge swipe closes cooking only", async () => {
  const page = await openApp(NARROW);
  const id = await addRecipe(page, {
    title: "Curry",
    servings: "2",
    method: "<ol><li>Fry the onion for 5 minutes.</li><li>Add the spices.</li><li>Simmer for 20 minutes.</li></ol>",
    lines: ["1 onion", "2 tsp spices", "400 ml coconut milk"],
  });
  await cook(page, id);
  const touch = await touchScreen(page);
  const box = (await cooking(page).locator("[data-slot=cooking-steps]").boundingBox())!;
  const y = box.y + box.height / 2;
  const width = box.width;

  await touch.swipe({ x: 300, y }, { x: 300 - 0.3 * width, y });
  await expectStep(page, "Step 2 of 3", "Add the 2 tsp spices.");
  expect(await track(page).evaluate((el) => el.style.transition)).toBe("transform 245ms cubic-bezier(0.32, 0.72, 0, 1)");
  expect(await savedStep(page)).toBe(1);

  await touch.swipe({ x: 100, y }, { x: 100 + 0.2 * width, y });
  await page.waitForTimeout(300);
  await expectStep(page, "Step 2 of 3");
  expect(await track(page).evaluate((el) => el.style.transition)).toBe("transform 120ms cubic-bezier(0.32, 0.72, 0, 1)");
  await expect.poll(() => trackShift(page)).toBeCloseTo(-width, 0);

  // A mostly vertical drag never pages.
  await touch.swipe({ x: 200, y }, { x: 160, y: y - 150 });
  await page.waitForTimeout(200);
  await expectStep(page, "Step 2 of 3");

  await button(page, "Go to step 1").click();
  await expectStep(page, "Step 1 of 3");
  await page.waitForTimeout(400);
  await touch.swipe({ x: 60, y }, { x: 260, y }, { release: "hold" });
  // Chromium holds a finger's last move back until the next touch event: a further move lets it through.
  await touch.move({ x: 261, y });
  // The page draws the move in its next frame, later on a busy machine.
  await expect.poll(() => trackShift(page)).toBeCloseTo(200 * 0.2, 0);
  await touch.up();
  await page.waitForTimeout(300);
  await expect.poll(() => trackShift(page)).toBeCloseTo(0, 0);
  await expectStep(page, "Step 1 of 3");

  // From the left edge: cooking slides away, the recipe sheet under it stays.
  await touch.swipe({ x: 8, y }, { x: 118, y }, { durationMs: 400 });
  await cooking(page).waitFor({ state: "detached" });
  expect(await page.locator("[data-slot=recipe-editor]").count()).toBe(1);
  expect(new URL(page.url()).searchParams.get("recipeId")).toBe(id);
  expect(await savedStep(page)).toBeNull();

  // Below 768 px the checklist is a bottom sheet.
  await page.getByRole("button", { name: "Cook", exact: true }).click();
  await cooking(page).waitFor();
  await currentStep(page).locator("[data-slot=timer-chip]").click();
  await button(page, "Ingredients").click();
  const sheet = page.locator("[data-slot=cooking-panel-sheet]");
  await sheet.getByRole("heading", { name: "Ingredients" }).waitFor();
  await sheet.getByRole("button", { name: "Increase servings" }).click();
  await sheet.getByText("2x → 3x", { exact: true }).waitFor();
  await sheet.getByRole("button", { name: "1½ Onion" }).click();
  await sheet.getByText("1/3 done", { exact: true }).waitFor();
  const sheetBox = (await sheet.boundingBox())!;
  expect(sheetBox.height).toBeCloseTo(0.7 * 844, 0);
  await page.waitForTimeout(600);
  await checkpoint(page, "cooking-390");
}, SLOW);
