// A stand-in for the full rating control: five stars with half steps, a click
// sets the value under the pointer. The drag and hover previews come with the
// full control, which keeps these props.

import type { MouseEvent } from "react";
import { Star } from "lucide-react";
import { cn } from "../foundation/index.ts";

export type RatingSize = "sm" | "md";
export const STAR_PIXEL_SIZES: Record<RatingSize, number> = { sm: 16, md: 24 };

export type RatingStarsProps = {
  readonly rating: number;
  readonly onChange?: (value: number) => void;
  readonly size?: RatingSize;
};

const clamp = (value: number): number => Math.min(10, Math.max(0, Math.round(value)));

export function RatingStars({ rating, onChange, size = "md" }: RatingStarsProps) {
  const value = clamp(rating);
  const px = STAR_PIXEL_SIZES[size];
  const gap = size === "sm" ? 2 : 4;
  const click = (event: MouseEvent<HTMLDivElement>) => {
    // A card or row behind the stars opens its recipe on click; this click is the stars' alone.
    event.stopPropagation();
    event.preventDefault();
    if (onChange === undefined) return;
    const box = event.currentTarget.getBoundingClientRect();
    const chosen = box.width <= 0 ? 0 : clamp(((event.clientX - box.left) / box.width) * 10);
    onChange(chosen === value ? 0 : chosen);
  };
  const fill = (index: number) => Math.min(1, Math.max(0, value / 2 - index));
  return (
    <div data-slot="rating-stars" data-rating={value} className="inline-flex items-center gap-1.5">
      <div
        role={onChange === undefined ? "img" : "slider"}
        aria-label="Rating"
        aria-valuemin={0}
        aria-valuemax={10}
        aria-valuenow={value}
        onClick={click}
        className={cn("flex touch-none", onChange !== undefined && "cursor-pointer")}
        style={{ gap }}
      >
        {[0, 1, 2, 3, 4].map((i) => (
          <span key={i} className="relative block" style={{ width: px, height: px }}>
            <Star className="absolute inset-0 fill-border text-border" style={{ width: px, height: px }} />
            <span className="absolute inset-0 overflow-hidden" style={{ width: px * fill(i) }}>
              <Star className="fill-primary text-primary" style={{ width: px, height: px }} />
            </span>
          </span>
        ))}
      </div>
      <span className={cn("text-muted-foreground tabular-nums", size === "sm" ? "text-xs" : "text-sm")}>{value}/10</span>
    </div>
  );
}
