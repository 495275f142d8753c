// A rating of 0 to 10 as five stars with half steps. Grey stars below, and over
// them a box holding the same stars in the primary colour, clipped to the fill
// width. Pressing and dragging, or hovering with a mouse, previews a value;
// releasing or clicking commits it. Choosing the current rating clears it.
//
// Each row of stars is one box in its colour, cut to five stars by a mask: a
// grid mounts a few dozen rows per scrolled screen, and ten icon drawings each
// were most of a card's elements.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type MouseEvent, type PointerEvent } from "react";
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

// The icon set's solid star on its 24-unit grid, drawn filled and outlined with
// its 2-unit round-joined stroke.
const STAR_PATH =
  "M11.525 2.295a.53.53 0 0 1 .95 0l2.31 4.679a2.12 2.12 0 0 0 1.595 1.16l5.166.756a.53.53 0 0 1 .294.904l-3.736 3.638a2.12 2.12 0 0 0-.611 1.878l.882 5.14a.53.53 0 0 1-.771.56l-4.618-2.428a2.12 2.12 0 0 0-1.973 0L6.396 21.01a.53.53 0 0 1-.77-.56l.881-5.139a2.12 2.12 0 0 0-.611-1.879L2.16 9.795a.53.53 0 0 1 .294-.906l5.165-.755a2.12 2.12 0 0 0 1.597-1.16z";

/** Five stars of `size` and their gaps as a mask image, with its size on the page. */
function starsMask(size: RatingSize): CSSProperties {
  const px = STAR_PIXEL_SIZES[size];
  const step = ((px + STAR_GAPS[size]) * 24) / px; // one star and a gap, in the star's units
  const stars = [0, 1, 2, 3, 4]
    .map((i) => `<path transform="translate(${i * step} 0)" d="${STAR_PATH}"/>`)
    .join("");
  const width = 5 * px + 4 * STAR_GAPS[size];
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${px}" viewBox="0 0 ${4 * step + 24} 24" ` +
    `fill="black" stroke="black" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${stars}</svg>`;
  const image = `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
  return { maskImage: image, maskRepeat: "no-repeat", maskSize: `${width}px ${px}px`, maskPosition: "0 0", height: px };
}

const STARS_MASKS: Record<RatingSize, CSSProperties> = { sm: starsMask("sm"), md: starsMask("md") };

/** One star's place in the row, measured for the fill; the row's mask draws it. */
function StarCell({ size }: { readonly size: RatingSize }) {
  const px = STAR_PIXEL_SIZES[size];
  return <span aria-hidden className="pointer-events-none shrink-0" style={{ width: px, height: px }} />;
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
  const mask = STARS_MASKS[size];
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
        <div ref={row} data-slot="rating-stars-row" className="flex bg-current text-border" style={{ ...mask, gap }}>
          {[0, 1, 2, 3, 4].map((i) => (
            <StarCell key={i} size={size} />
          ))}
        </div>
        <div data-slot="rating-stars-fill" className="pointer-events-none absolute inset-y-0 left-0 overflow-hidden" style={{ width: fill }}>
          <div
            className={cn("bg-current transition-colors duration-150", preview !== null && !preview.dragging ? "text-primary/70" : "text-primary")}
            style={{ ...mask, width: FILLED_ROW_WIDTHS[size] }}
          />
        </div>
      </div>
      <span className={cn("text-muted-foreground tabular-nums", size === "sm" ? "text-xs" : "text-sm")}>{shown}/10</span>
    </div>
  );
}
