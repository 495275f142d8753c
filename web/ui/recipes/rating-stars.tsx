// Stand-in for the rating control until it is built: five stars filled to the
// rating in half steps, a click sets the value under the pointer (the current
// value clears it), and the value as "N/10".
import type { MouseEvent } from "react";
import { StarIcon } from "lucide-react";

export type RatingStarsProps = {
  readonly rating: number;
  readonly onChange?: (value: number) => void;
  readonly size?: "sm" | "md";
};

const PIXELS = { sm: 16, md: 24 } as const;

export function RatingStars({ rating, onChange, size = "md" }: RatingStarsProps) {
  const value = Math.min(10, Math.max(0, rating));
  const px = PIXELS[size];
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    event.stopPropagation();
    if (!onChange) return;
    const box = event.currentTarget.getBoundingClientRect();
    const chosen = box.width <= 0 ? 0 : Math.min(10, Math.max(0, Math.round(((event.clientX - box.left) / box.width) * 10)));
    onChange(chosen === value ? 0 : chosen);
  };
  const stars = (className: string) =>
    Array.from({ length: 5 }, (_, i) => <StarIcon key={i} className={className} style={{ width: px, height: px }} fill="currentColor" />);
  return (
    <div data-slot="rating-stars" className="flex items-center gap-2">
      <div
        role={onChange ? "slider" : "img"}
        aria-label="Rating"
        aria-valuenow={value}
        aria-valuemin={0}
        aria-valuemax={10}
        className={`relative flex touch-none ${onChange ? "cursor-pointer" : ""}`}
        style={{ gap: size === "sm" ? 2 : 4 }}
        onClick={onClick}
      >
        {stars("text-border pointer-events-none shrink-0")}
        <div className="pointer-events-none absolute inset-y-0 left-0 flex overflow-hidden" style={{ width: `${value * 10}%`, gap: size === "sm" ? 2 : 4 }}>
          {stars("text-primary shrink-0")}
        </div>
      </div>
      <span className={`text-muted-foreground ${size === "sm" ? "text-xs" : "text-sm"}`}>{value}/10</span>
    </div>
  );
}
