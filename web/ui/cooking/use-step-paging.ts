// Moves the step track and the dots straight through their elements: a finger
// drag writes their styles on every move and a release animates them to the page
// it lands on, so the view redraws only when the step changes.
import { useCallback, useLayoutEffect, useRef, type RefObject, type TouchEvent } from "react";
import {
  DOTS_TRANSITION_MS,
  PAGE_EASING,
  PAGE_TRANSITION_MS,
  dotStyle,
  swipeIntent,
  swipeLanding,
  swipeOffset,
  type SwipeIntent,
} from "./paging.ts";

type Gesture = { x: number; y: number; intent: SwipeIntent; width: number; offset: number };

export type StepPagingOptions = {
  readonly index: number;
  readonly count: number;
  readonly onIndex: (index: number) => void;
  /** Whether a touch at this point belongs to another gesture (the edge swipe). */
  readonly isForeignTouch?: (clientX: number) => boolean;
};

export type StepPaging = {
  readonly trackRef: RefObject<HTMLDivElement | null>;
  readonly dotsRef: RefObject<HTMLDivElement | null>;
  readonly areaHandlers: {
    readonly onTouchStart: (event: TouchEvent) => void;
    readonly onTouchMove: (event: TouchEvent) => void;
    readonly onTouchEnd: (event: TouchEvent) => void;
    readonly onTouchCancel: (event: TouchEvent) => void;
  };
};

/** Places the track at `position` (in pages) and the dots on it, animated over the given times (0: at once). */
export function placePaging(track: HTMLElement | null, dots: HTMLElement | null, position: number, trackMs: number, dotsMs: number): void {
  if (track !== null) {
    track.style.transition = trackMs > 0 ? `transform ${trackMs}ms ${PAGE_EASING}` : "none";
    track.style.transform = `translateX(${-position * 100}%)`;
  }
  if (dots === null) return;
  const transition = dotsMs > 0 ? `width ${dotsMs}ms ease, opacity ${dotsMs}ms ease` : "none";
  Array.from(dots.children).forEach((dot, k) => {
    const { width, opacity } = dotStyle(k, position);
    const style = (dot as HTMLElement).style;
    style.transition = transition;
    style.width = `${width}px`;
    style.opacity = String(opacity);
  });
}

export function useStepPaging({ index, count, onIndex, isForeignTouch }: StepPagingOptions): StepPaging {
  const trackRef = useRef<HTMLDivElement | null>(null);
  const dotsRef = useRef<HTMLDivElement | null>(null);
  const gesture = useRef<Gesture | null>(null);
  // Set when a release has already animated to the new step.
  const landed = useRef(false);
  const placed = useRef(false);
  const latest = useRef({ index, count, onIndex, isForeignTouch });
  latest.current = { index, count, onIndex, isForeignTouch };

  useLayoutEffect(() => {
    if (landed.current) {
      landed.current = false;
      return;
    }
    const animate = placed.current;
    placed.current = true;
    placePaging(trackRef.current, dotsRef.current, index, animate ? PAGE_TRANSITION_MS : 0, animate ? DOTS_TRANSITION_MS : 0);
  }, [index, count]);

  const onTouchStart = useCallback((event: TouchEvent) => {
    const touch = event.touches[0];
    if (touch === undefined || event.touches.length > 1 || latest.current.isForeignTouch?.(touch.clientX) === true) {
      gesture.current = null;
      return;
    }
    const width = event.currentTarget.getBoundingClientRect().width;
    gesture.current = { x: touch.clientX, y: touch.clientY, intent: "undecided", width: width > 0 ? width : 1, offset: 0 };
  }, []);

  /** Follows the finger; false once the gesture is not (or no longer) a horizontal one. */
  const follow = (g: Gesture, touch: { clientX: number; clientY: number }): boolean => {
    const dx = touch.clientX - g.x;
    const dy = touch.clientY - g.y;
    if (g.intent === "undecided") g.intent = swipeIntent(dx, dy);
    if (g.intent !== "horizontal") return false;
    const { index: at, count: steps } = latest.current;
    g.offset = swipeOffset(dx, g.width, at, steps);
    return true;
  };

  const onTouchMove = useCallback((event: TouchEvent) => {
    const g = gesture.current;
    const touch = event.touches[0];
    if (g === null || touch === undefined || !follow(g, touch)) return;
    placePaging(trackRef.current, dotsRef.current, latest.current.index - g.offset, 0, 0);
  }, []);

  const onTouchEnd = useCallback((event: TouchEvent) => {
    const g = gesture.current;
    gesture.current = null;
    if (g === null || g.intent !== "horizontal") return;
    // The browser may still hold the last move back when the finger lifts: the lift point is where it ended.
    const lift = event.type === "touchend" ? event.changedTouches[0] : undefined;
    if (lift !== undefined) follow(g, lift);
    const { index: at, count: steps, onIndex: go } = latest.current;
    const landing = swipeLanding(g.offset, at, steps);
    placePaging(trackRef.current, dotsRef.current, landing.index, landing.durationMs, landing.durationMs);
    if (landing.index !== at) {
      landed.current = true;
      go(landing.index);
    }
  }, []);

  return { trackRef, dotsRef, areaHandlers: { onTouchStart, onTouchMove, onTouchEnd, onTouchCancel: onTouchEnd } };
}
