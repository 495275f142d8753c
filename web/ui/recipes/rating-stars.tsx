// A rating of 0 to 10 as five stars with half steps. Grey stars below, and over
// them a box holding the same stars in the primary colour, clipped to the fill
// width. Pressing and dragging, or hovering with a mouse, previews a value;
// releasing or clicking commits it. Choosing the current rating clears it.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type PointerEvent } from "react";
import { Star } from "lucide-react";
import { cn } from "../foundation/index.ts";

export type RatingSize = "sm" | "md";
export const STAR_PIXEL_SIZES: Record<RatingSize, number> = { sm: 16, md: 24 };
const STAR_GAPS: Record<RatingSize, number> = { sm: 2, md: 4 };
// Wider than the five stars and their gaps, so the clipped copy never rewraps.
const FILLED_ROW_WIDTHS: Record<RatingSize, number> = { sm: 100, md: 200 };

export type RatingStarsProps = {
  readonly rating: number;
  readonly onChange?: (value: number) => void;
  readonly size?: RatingSize;
};

// Clamps only: a stored 7.5 (another device, an import) is drawn and compared as 7.5.
export const clampRating = (value: number): number => (Number.isFinite(value) ? Math.min(10, Math.max(0, value)) : 0);

/** One solid star; the pointer passes through it to the row. */
export function RatingStarGlyph({ size = "md" }: { readonly size?: RatingSize }) {
  const px = STAR_PIXEL_SIZES[size];
  return <Star aria-hidden className="pointer-events-none shrink-0" fill="currentColor" style={{ width: px, height: px }} />;
}

// The last star a value touches: a fraction of a point below a whole star stays on it.
const starIndex = (v: number): number => Math.max(0, Math.ceil(v / 2) - 1);

/** The value under a pointer at `x`: linear over the whole row, gaps included. */
export function ratingAtPointer(x: number, row: Element | null): number {
  if (row === null) return 0;
  const box = row.getBoundingClientRect();
  if (box.width <= 0) return 0;
  // The control itself produces whole numbers, one per half star.
  return clampRating(Math.round(((x - box.left) / box.width) * 10));
}

/**
 * Pixels from the row's left edge that the filled stars cover for `value`, in
 * the row's own units: a card scaled while it enters the grid measures as it
 * will stand, not as it is drawn at that moment.
 */
export function ratingFillWidth(value: number, row: Element | null): number {
  const v = clampRating(value);
  if (v === 0 || row === null) return 0;
  const star = row.children[starIndex(v)];
  if (star === undefined) return 0;
  const box = star.getBoundingClientRect();
  const rowBox = row.getBoundingClientRect();
  const laidOut = row instanceof HTMLElement ? row.offsetWidth : 0;
  const scale = laidOut > 0 && rowBox.width > 0 ? rowBox.width / laidOut : 1;
  const fraction = (v / 2) % 1 || 1;
  return (box.left - rowBox.left + box.width * fraction) / scale;
}

/** The fill width for `value` in a row laid out as drawn: whole stars of `size` and their gaps. */
export function nominalFillWidth(value: number, size: RatingSize): number {
  const v = clampRating(value);
  if (v === 0) return 0;
  const px = STAR_PIXEL_SIZES[size];
  const fraction = (v / 2) % 1 || 1;
  return starIndex(v) * (px + STAR_GAPS[size]) + px * fraction;
}

/** The value a choice commits: choosing the current rating clears it. */
export const ratingToCommit = (chosen: number, current: number): number => (chosen === clampRating(current) ? 0 : chosen);

// One observer for every row on the page: a grid mounts a few dozen rows per
// scrolled screen, and an observer each costs more than the rows themselves.
const sizeWatchers = new Map<Element, () => void>();
let sizeObserver: ResizeObserver | null = null;

function watchSize(el: Element, onResize: () => void): () => void {
  sizeObserver ??= new ResizeObserver((entries) => {
    for (const entry of entries) sizeWatchers.get(entry.target)?.();
  });
  sizeWatchers.set(el, onResize);
  sizeObserver.observe(el);
  return () => {
    sizeWatchers.delete(el);
    sizeObserver?.unobserve(el);
  };
}

type Preview = { readonly value: number; readonly dragging: boolean };

export function RatingStars({ rating, onChange, size = "md" }: RatingStarsProps) {
  const value = clampRating(rating);
  const row = useRef<HTMLDivElement>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const dragging = useRef(false);
  // A press-and-release commits on release; the click that follows must not commit again.
  const releasedDrag = useRef(false);
  const shown = preview?.value ?? value;
  // Started from the drawn sizes and measured after layout: a row laid out as
  // drawn measures the same, so a mounting card renders once, not twice.
  const [fill, setFill] = useState(() => nominalFillWidth(shown, size));

  const measure = useCallback(() => {
    const measured = ratingFillWidth(shown, row.current);
    // Unchanged to a fraction of a pixel: no render.
    setFill((current) => (Math.abs(current - measured) < 0.25 ? current : measured));
  }, [shown]);
  const latestMeasure = useRef(measure);
  // A new value is measured before it is painted. A mounting row is not: its
  // first size report comes right after the layout of its frame, whereas
  // measuring here would lay out the page once per batch of mounting cards,
  // in the middle of a scroll.
  const mounted = useRef(false);
  useLayoutEffect(() => {
    latestMeasure.current = measure;
    if (mounted.current) measure();
    mounted.current = true;
  }, [measure]);
  useEffect(() => {
    const el = row.current;
    if (el === null || typeof ResizeObserver === "undefined") return;
    return watchSize(el, () => latestMeasure.current());
  }, []);

  const editable = onChange !== undefined;
  const commit = (x: number) => onChange?.(ratingToCommit(ratingAtPointer(x, row.current), value));
  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging.current) return;
    dragging.current = false;
    releasedDrag.current = true;
    if (event.currentTarget.hasPointerCapture(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    setPreview(null);
    commit(event.clientX);
  };
  const handlers = editable
    ? {
        onPointerDown(event: PointerEvent<HTMLDivElement>) {
          if (event.button !== 0) return;
          event.currentTarget.setPointerCapture(event.pointerId);
          dragging.current = true;
          releasedDrag.current = false;
          setPreview({ value: ratingAtPointer(event.clientX, row.current), dragging: true });
        },
        onPointerMove(event: PointerEvent<HTMLDivElement>) {
          if (dragging.current) setPreview({ value: ratingAtPointer(event.clientX, row.current), dragging: true });
          else if (event.pointerType === "mouse") setPreview({ value: ratingAtPointer(event.clientX, row.current), dragging: false });
        },
        onPointerUp: endDrag,
        onPointerCancel: endDrag,
        onPointerLeave() {
          if (!dragging.current) setPreview(null);
        },
      }
    : {};
  // A card or row behind the stars opens its recipe on click; this click is the stars' alone.
  const click = (event: MouseEvent<HTMLDivElement>) => {
    event.stopPropagation();
    event.preventDefault();
    if (!editable) return;
    if (releasedDrag.current) {
      releasedDrag.current = false;
      return;
    }
    commit(event.clientX);
  };

  const gap = STAR_GAPS[size];
  const stars = [0, 1, 2, 3, 4].map((i) => <RatingStarGlyph key={i} size={size} />);
  return (
    <div data-slot="rating-stars" data-rating={value} className="inline-flex items-center gap-1.5" onClick={click}>
      <div
        role={editable ? "slider" : "img"}
        aria-label="Rating"
        aria-valuemin={0}
        aria-valuemax={10}
        aria-valuenow={value}
        aria-readonly={editable ? undefined : true}
        className={cn("relative touch-none select-none", editable && "cursor-pointer")}
        {...handlers}
      >
        <div ref={row} data-slot="rating-stars-row" className="flex text-border" style={{ gap }}>
          {stars}
        </div>
        <div data-slot="rating-stars-fill" className="pointer-events-none absolute inset-y-0 left-0 overflow-hidden" style={{ width: fill }}>
          <div
            className={cn("flex transition-colors duration-150", preview !== null && !preview.dragging ? "text-primary/70" : "text-primary")}
            style={{ gap, width: FILLED_ROW_WIDTHS[size] }}
          >
            {stars}
          </div>
        </div>
      </div>
      <span className={cn("text-muted-foreground tabular-nums", size === "sm" ? "text-xs" : "text-sm")}>{shown}/10</span>
    </div>
  );
}
