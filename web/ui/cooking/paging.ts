// Step paging as numbers: the dots' look at a (possibly fractional) position,
// and the swipe on the step area, from the first moves to the page it lands on.

export const PAGE_TRANSITION_MS = 350;
export const PAGE_EASING = "cubic-bezier(0.32, 0.72, 0, 1)";
export const DOTS_TRANSITION_MS = 300;
/** Movement before a touch counts as a gesture, in px (|dx| + |dy|). */
export const SWIPE_DECIDE_PX = 10;
/** The part of the width past which a release turns the page. */
export const SWIPE_TURN_FRACTION = 0.25;
/** How much of the finger's travel moves the page past the first or last step. */
export const SWIPE_END_RESISTANCE = 0.2;
export const SWIPE_MIN_MS = 120;

export type DotStyle = { readonly width: number; readonly opacity: number };

/** Dot `k` at position `p`: 8 px and faint far away, 32 px and solid on it. */
export function dotStyle(k: number, p: number): DotStyle {
  const c = Math.max(0, 1 - Math.abs(k - p));
  return { width: 8 + 24 * c, opacity: 0.3 + 0.7 * c };
}

export type SwipeIntent = "undecided" | "horizontal" | "vertical";

export function swipeIntent(dx: number, dy: number): SwipeIntent {
  if (Math.abs(dx) + Math.abs(dy) <= SWIPE_DECIDE_PX) return "undecided";
  return Math.abs(dx) > Math.abs(dy) ? "horizontal" : "vertical";
}

/** The page's offset as a part of its width; a fifth of the travel past either end. */
export function swipeOffset(dx: number, width: number, index: number, count: number): number {
  const offset = dx / (width > 0 ? width : 1);
  const pastEnd = (dx > 0 && index === 0) || (dx < 0 && index >= count - 1);
  return pastEnd ? offset * SWIPE_END_RESISTANCE : offset;
}

export type SwipeLanding = { readonly index: number; readonly durationMs: number };

/** Where a release at `offset` lands and how long the page takes to get there. */
export function swipeLanding(offset: number, index: number, count: number): SwipeLanding {
  const travelled = Math.abs(offset);
  const turnTo = (target: number): SwipeLanding => ({
    index: target,
    durationMs: Math.max(SWIPE_MIN_MS, Math.round((1 - travelled) * PAGE_TRANSITION_MS)),
  });
  if (offset < -SWIPE_TURN_FRACTION && index < count - 1) return turnTo(index + 1);
  if (offset > SWIPE_TURN_FRACTION && index > 0) return turnTo(index - 1);
  return { index, durationMs: Math.max(SWIPE_MIN_MS, Math.round(travelled * PAGE_TRANSITION_MS)) };
}

/** The step index kept within the steps: the last one for any index past it, 0 without steps. */
export const clampStep = (index: number, count: number): number => (count === 0 ? 0 : Math.min(Math.max(0, Math.floor(index)), count - 1));
