// A row that a finger drags to the left to reveal action buttons behind it.
// Touch only: a mouse never moves it, and the buttons are mounted once a touch
// starts on the row, as a long list would otherwise mount them unseen in every
// row. While dragging, the offset goes straight to the moving layer's
// transform, so the list is not laid out again per move.
import { useEffect, useRef, useState, type ReactNode, type TouchEvent } from "react";
import { cn } from "./cn.ts";

export type SwipeAction = {
  readonly key: string;
  readonly label: string;
  readonly icon: ReactNode;
  readonly color: string;
  readonly onClick: () => void;
};

export type SwipeActionsRowProps = {
  readonly children: ReactNode;
  readonly actions: readonly SwipeAction[];
  readonly actionWidth?: number;
  readonly enabled?: boolean;
  readonly className?: string;
};

/** How far past the actions' width a row may be dragged. */
export const SWIPE_OVERDRAG = 20;
/** Movement before a touch counts as a swipe or a scroll. */
export const SWIPE_SLOP = 10;
export const SWIPE_FLICK_SPEED = 300;
export const SWIPE_FLICK_DISTANCE = 30;
const SETTLE_TRANSITION = "transform 200ms ease-out";

export const clampSwipeOffset = (x: number, total: number): number => Math.min(0, Math.max(-total - SWIPE_OVERDRAG, x));

/** What a moving touch means before a swipe has begun. */
export function swipeIntent(dx: number, dy: number): "vertical" | "swipe" | "wait" {
  if (Math.abs(dy) > Math.abs(dx) && Math.abs(dy) > SWIPE_SLOP) return "vertical";
  if (Math.abs(dx) > SWIPE_SLOP) return "swipe";
  return "wait";
}

/** Whether a row released after a swipe opens: a quick flick by its direction, else past half the actions' width. */
export function swipeReleaseOpens(release: {
  readonly restingOffset: number;
  readonly dx: number;
  readonly elapsedMs: number;
  readonly total: number;
}): boolean {
  const { restingOffset, dx, elapsedMs, total } = release;
  const speed = Math.abs(dx) / (Math.max(elapsedMs, 1) / 1000);
  if (speed > SWIPE_FLICK_SPEED && Math.abs(dx) > SWIPE_FLICK_DISTANCE) return dx < 0;
  return clampSwipeOffset(restingOffset + dx, total) < -total / 2;
}

type Gesture = { startX: number; startY: number; startTime: number; swiping: boolean; vertical: boolean };

export function SwipeActionsRow({ children, actions, actionWidth = 72, enabled = true, className = "rounded-lg" }: SwipeActionsRowProps) {
  const root = useRef<HTMLDivElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const [open, setOpen] = useState(false);
  const [touched, setTouched] = useState(false);
  const total = actions.length * actionWidth;

  const place = (x: number, animate: boolean) => {
    const el = layer.current;
    if (el === null) return;
    el.style.transition = animate ? SETTLE_TRANSITION : "none";
    el.style.transform = `translateX(${x}px)`;
    // Marked as moving only while it is off its rest: a long list of layers each on its own would cost every frame.
    el.style.willChange = "transform";
  };
  const onTransitionEnd = () => {
    const el = layer.current;
    if (el !== null && el.style.transform === "translateX(0px)") el.style.willChange = "";
  };
  const settle = (toOpen: boolean) => {
    setOpen(toOpen);
    place(toOpen ? -total : 0, true);
  };
  const settleRef = useRef(settle);
  settleRef.current = settle;

  // Any touch elsewhere closes an open row; the listener is passive, so it never holds up scrolling.
  useEffect(() => {
    if (!open) return;
    const onTouch = (event: globalThis.TouchEvent) => {
      if (!(event.target instanceof Node) || !root.current?.contains(event.target)) settleRef.current(false);
    };
    document.addEventListener("touchstart", onTouch, { passive: true, capture: true });
    return () => document.removeEventListener("touchstart", onTouch, { capture: true });
  }, [open]);

  if (!enabled || actions.length === 0) return <>{children}</>;

  const onTouchStart = (event: TouchEvent) => {
    const touch = event.touches[0];
    if (touch === undefined) return;
    setTouched(true);
    gesture.current = { startX: touch.clientX, startY: touch.clientY, startTime: performance.now(), swiping: false, vertical: false };
  };
  const onTouchMove = (event: TouchEvent) => {
    const g = gesture.current;
    const touch = event.touches[0];
    if (g === null || g.vertical || touch === undefined) return;
    const dx = touch.clientX - g.startX;
    if (!g.swiping) {
      const intent = swipeIntent(dx, touch.clientY - g.startY);
      if (intent === "vertical") g.vertical = true;
      if (intent !== "swipe") return;
      g.swiping = true;
    }
    place(clampSwipeOffset((open ? -total : 0) + dx, total), false);
  };
  const onTouchEnd = (event: TouchEvent) => {
    const g = gesture.current;
    const touch = event.changedTouches[0];
    if (g === null || !g.swiping || touch === undefined) return;
    g.swiping = false;
    const dx = touch.clientX - g.startX;
    settle(swipeReleaseOpens({ restingOffset: open ? -total : 0, dx, elapsedMs: performance.now() - g.startTime, total }));
  };
  // A touch the browser takes away ends no gesture: the row goes back to where it rested.
  const onTouchCancel = () => {
    const g = gesture.current;
    gesture.current = null;
    if (g !== null && g.swiping) place(open ? -total : 0, true);
  };

  return (
    <div ref={root} data-slot="swipe-actions-row" data-state={open ? "open" : "closed"} className={cn("relative overflow-hidden", className)}>
      {touched && (
        <div data-slot="swipe-actions" className="absolute inset-y-0 right-0 flex" style={{ width: total }}>
          {actions.map((action) => (
            <button
              key={action.key}
              type="button"
              aria-label={action.label}
              className="flex h-full flex-col items-center justify-center gap-[4px] text-xs font-medium text-[var(--destructive-foreground)]"
              style={{ width: actionWidth, background: action.color }}
              onClick={() => {
                action.onClick();
                settle(false);
              }}
            >
              {action.icon}
              {action.label}
            </button>
          ))}
        </div>
      )}
      <div
        ref={layer}
        data-slot="swipe-content"
        className="relative bg-background"
        style={{ touchAction: "pan-y" }}
        onTouchStart={onTouchStart}
        onTouchMove={onTouchMove}
        onTouchEnd={onTouchEnd}
        onTouchCancel={onTouchCancel}
        onTransitionEnd={onTransitionEnd}
      >
        {children}
      </div>
    </div>
  );
}
