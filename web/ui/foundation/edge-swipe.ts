// Drag a full-height view to the right from its left edge to close it. Touch
// only. During a drag the offset goes straight to the view's style, so nothing
// re-renders per move; the decisions are plain functions below.
import { useEffect, useRef, type RefObject, type TouchEvent } from "react";

export const EDGE_SWIPE_ZONE = 16;
export const EDGE_SWIPE_CLOSE_DISTANCE = 80;
export const EDGE_SWIPE_CLOSE_SPEED = 500;
/** A mostly vertical move past this drops the candidate: the view scrolls. */
export const EDGE_SWIPE_VERTICAL_SLOP = 10;
export const EDGE_SWIPE_SLIDE_OUT = "transform 250ms ease-out";
/** The close action runs this long after the release, while the view slides out. */
export const EDGE_SWIPE_CLOSE_DELAY_MS = 200;

export type EdgeSwipeOptions = {
  /** Whether a touch exactly `EDGE_SWIPE_ZONE` px from the edge still counts. */
  readonly zoneIncludesEdge: boolean;
  /** Rightward movement that starts the drag. */
  readonly startDistance: number;
  /** The distance judged at release: the release point's, or the last offset the view was given. */
  readonly releaseDistance: "release-point" | "drag-offset";
  /** Whether the view's touch events stop at the view (a view inside another edge-swiped view). */
  readonly stopTouches: boolean;
};

/** How each view that closes by an edge swipe takes it. */
export const EDGE_SWIPE_VIEWS = {
  recipeSheet: { zoneIncludesEdge: true, startDistance: 10, releaseDistance: "release-point", stopTouches: false },
  cookingMode: { zoneIncludesEdge: false, startDistance: 5, releaseDistance: "drag-offset", stopTouches: true },
  magazineReader: { zoneIncludesEdge: false, startDistance: 10, releaseDistance: "drag-offset", stopTouches: false },
} as const satisfies Record<string, EdgeSwipeOptions>;

/** Whether a touch `offset` px right of the view's left edge may begin an edge swipe. */
export function inEdgeZone(offset: number, options: Pick<EdgeSwipeOptions, "zoneIncludesEdge">): boolean {
  if (offset < 0) return false;
  return options.zoneIncludesEdge ? offset <= EDGE_SWIPE_ZONE : offset < EDGE_SWIPE_ZONE;
}

/** What a moving candidate means before it drags. */
export function edgeSwipeIntent(dx: number, dy: number, startDistance: number): "vertical" | "drag" | "wait" {
  if (Math.abs(dy) > Math.abs(dx) && Math.abs(dy) > EDGE_SWIPE_VERTICAL_SLOP) return "vertical";
  if (dx > startDistance) return "drag";
  return "wait";
}

/** Whether a drag released after `elapsedMs` with `distance` px closes the view. */
export function edgeSwipeReleaseCloses(distance: number, elapsedMs: number): boolean {
  const speed = (distance / Math.max(elapsedMs, 1)) * 1000;
  return distance > EDGE_SWIPE_CLOSE_DISTANCE || speed > EDGE_SWIPE_CLOSE_SPEED;
}

export type EdgeSwipeHandlers = {
  readonly onTouchStart: (event: TouchEvent) => void;
  readonly onTouchMove: (event: TouchEvent) => void;
  readonly onTouchEnd: (event: TouchEvent) => void;
  readonly onTouchCancel: (event: TouchEvent) => void;
};

type Gesture = { startX: number; startY: number; startTime: number; dragging: boolean; offset: number };

/**
 * Touch handlers for the root element of a view that `onClose` closes; `view`
 * is the element that moves (usually that root). Spread the handlers on the root.
 */
export function useEdgeSwipe(view: RefObject<HTMLElement | null>, onClose: () => void, options: EdgeSwipeOptions): EdgeSwipeHandlers {
  const gesture = useRef<Gesture | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => () => clearTimeout(closeTimer.current), []);

  const place = (x: number, transition: string) => {
    const el = view.current;
    if (el === null) return;
    el.style.transition = transition;
    el.style.transform = x === 0 ? "" : `translateX(${x}px)`;
    el.style.willChange = x === 0 ? "" : "transform";
  };
  const rest = () => {
    if (gesture.current?.dragging === true) place(0, EDGE_SWIPE_SLIDE_OUT);
    gesture.current = null;
  };
  const stop = (event: TouchEvent) => {
    if (options.stopTouches) event.stopPropagation();
  };

  return {
    onTouchStart(event) {
      stop(event);
      const touch = event.touches[0];
      const el = view.current;
      if (touch === undefined || el === null || event.touches.length > 1) {
        rest();
        return;
      }
      if (!inEdgeZone(touch.clientX - el.getBoundingClientRect().left, options)) {
        gesture.current = null;
        return;
      }
      gesture.current = { startX: touch.clientX, startY: touch.clientY, startTime: performance.now(), dragging: false, offset: 0 };
    },
    onTouchMove(event) {
      stop(event);
      const g = gesture.current;
      const touch = event.touches[0];
      if (g === null || touch === undefined) return;
      const dx = touch.clientX - g.startX;
      if (!g.dragging) {
        const intent = edgeSwipeIntent(dx, touch.clientY - g.startY, options.startDistance);
        if (intent === "vertical") gesture.current = null;
        if (intent !== "drag") return;
        g.dragging = true;
      }
      g.offset = Math.max(0, dx);
      place(g.offset, "none");
    },
    onTouchEnd(event) {
      stop(event);
      const g = gesture.current;
      gesture.current = null;
      const touch = event.changedTouches[0];
      if (g === null || !g.dragging || touch === undefined) return;
      const distance = options.releaseDistance === "release-point" ? touch.clientX - g.startX : g.offset;
      if (!edgeSwipeReleaseCloses(distance, performance.now() - g.startTime)) {
        place(0, EDGE_SWIPE_SLIDE_OUT);
        return;
      }
      place(window.innerWidth, EDGE_SWIPE_SLIDE_OUT);
      clearTimeout(closeTimer.current);
      closeTimer.current = setTimeout(() => close.current(), EDGE_SWIPE_CLOSE_DELAY_MS);
    },
    // A touch the browser takes away (a system gesture, a scroll it claims) ends nothing: the view goes back.
    onTouchCancel(event) {
      stop(event);
      rest();
    },
  };
}
