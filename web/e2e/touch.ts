// Touch input through the DevTools protocol: a finger that goes down, moves in
// timed steps and lifts (or is cancelled), as a phone's screen reports it.
// The page's own clock sees real time pass between moves, so speeds are real.
import type { CDPSession, Page } from "playwright-core";

export type Point = { readonly x: number; readonly y: number };

export type SwipeOptions = {
  /** Time from touch start to the last move (default 300 ms). */
  readonly durationMs?: number;
  /** Moves between the start and the end point, evenly spaced (default 10). */
  readonly steps?: number;
  /** How the gesture ends: lifted (default), cancelled by the browser, or left down. */
  readonly release?: "end" | "cancel" | "hold";
};

export type TouchScreen = {
  down(at: Point): Promise<void>;
  move(to: Point): Promise<void>;
  up(): Promise<void>;
  cancel(): Promise<void>;
  swipe(from: Point, to: Point, options?: SwipeOptions): Promise<void>;
  /** A touch down and up in one place. */
  tap(at: Point): Promise<void>;
};

const screens = new WeakMap<Page, Promise<TouchScreen>>();

/** The page's touch screen; the first call turns touch emulation on for the page. */
export function touchScreen(page: Page): Promise<TouchScreen> {
  let screen = screens.get(page);
  if (screen === undefined) {
    screen = open(page);
    screens.set(page, screen);
  }
  return screen;
}

/** Drags one finger from `from` to `to` on the page. */
export async function swipe(page: Page, from: Point, to: Point, options?: SwipeOptions): Promise<void> {
  await (await touchScreen(page)).swipe(from, to, options);
}

/** The centre of an element's box, in the page's viewport. */
export async function centreOf(page: Page, selector: string): Promise<Point> {
  const box = await page.locator(selector).first().boundingBox();
  if (box === null) throw new Error(`${selector} has no box`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function open(page: Page): Promise<TouchScreen> {
  const cdp: CDPSession = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
  let last: Point | null = null;
  const send = (type: "touchStart" | "touchMove" | "touchEnd" | "touchCancel", at: Point | null) =>
    cdp.send("Input.dispatchTouchEvent", { type, touchPoints: at === null ? [] : [{ x: at.x, y: at.y, id: 1 }] });
  const screen: TouchScreen = {
    async down(at) {
      last = at;
      await send("touchStart", at);
    },
    async move(to) {
      last = to;
      await send("touchMove", to);
    },
    async up() {
      if (last === null) return;
      last = null;
      await send("touchEnd", null);
    },
    async cancel() {
      if (last === null) return;
      last = null;
      await send("touchCancel", null);
    },
    async swipe(from, to, { durationMs = 300, steps = 10, release = "end" } = {}) {
      await screen.down(from);
      const started = Date.now();
      for (let i = 1; i <= steps; i++) {
        // Each move waits for its moment, so a slow step does not shift the ones after it.
        const due = started + (durationMs * i) / steps;
        const wait = due - Date.now();
        if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
        await screen.move({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps });
      }
      if (release === "end") await screen.up();
      if (release === "cancel") await screen.cancel();
    },
    async tap(at) {
      await screen.down(at);
      await screen.up();
    },
  };
  return screen;
}
