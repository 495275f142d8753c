// The recipe index's turn between slices of work: while the page scrolls it
// waits until the page has been still for a moment. The first build of a large
// book goes on for seconds after the grid shows, and its slices, the answers it
// reads and their garbage took a fifth of each scrolled frame's time; cards it
// has not reached yet show their placeholder until the scroll stops.

import { yieldToPageDefault, type YieldToPage } from "../../model/recipe-index.ts";

export const SCROLL_QUIET_MS = 150;

export type ScrollQuietOptions = {
  /** Where scrolls are heard: every scroll below it, in its capture phase. */
  readonly target: EventTarget;
  readonly quietMs?: number;
  readonly now?: () => number;
  readonly turn?: YieldToPage;
};

/** A turn of the page that, after a scroll, ends only once no scroll has come for `quietMs`. */
export function scrollQuietTurn({ target, quietMs = SCROLL_QUIET_MS, now = () => performance.now(), turn = yieldToPageDefault }: ScrollQuietOptions): YieldToPage {
  let lastScroll = -Infinity;
  target.addEventListener("scroll", () => void (lastScroll = now()), { capture: true, passive: true });
  return async () => {
    await turn();
    for (let since = now() - lastScroll; since < quietMs; since = now() - lastScroll) {
      await new Promise((resolve) => setTimeout(resolve, quietMs - since));
    }
  };
}
