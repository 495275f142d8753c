import { useMemo, type ComponentProps } from "react";
import { Slider as SliderPrimitive } from "radix-ui";
import { cn } from "./cn.ts";

/** The values the thumbs start from: `value`, else `defaultValue`, else a range over the whole scale. */
export function sliderThumbValues(min: number, max: number, value?: number[], defaultValue?: number[]): number[] {
  if (Array.isArray(value)) return value;
  if (Array.isArray(defaultValue)) return defaultValue;
  return [min, max];
}

// The thumbs are the sliders a screen reader meets: the name goes on them, not on the root around them.
function Slider({ className, defaultValue, value, min = 0, max = 100, "aria-label": label, "aria-labelledby": labelledBy, ...props }: ComponentProps<typeof SliderPrimitive.Root>) {
  const values = useMemo(() => sliderThumbValues(min, max, value, defaultValue), [min, max, value, defaultValue]);
  // Without either, the primitive would start a single thumb at min; hand it the full range instead.
  const start = value === undefined && defaultValue === undefined ? { defaultValue: values } : { value, defaultValue };
  return (
    <SliderPrimitive.Root
      data-slot="slider"
      min={min}
      max={max}
      {...start}
      className={cn(
        "relative flex w-full touch-none items-center select-none data-[disabled]:opacity-50 data-[orientation=vertical]:h-full data-[orientation=vertical]:min-h-44 data-[orientation=vertical]:w-auto data-[orientation=vertical]:flex-col",
        className,
      )}
      {...props}
    >
      <SliderPrimitive.Track
        data-slot="slider-track"
        className="relative grow overflow-hidden rounded-full bg-muted data-[orientation=horizontal]:h-1.5 data-[orientation=horizontal]:w-full data-[orientation=vertical]:h-full data-[orientation=vertical]:w-1.5"
      >
        <SliderPrimitive.Range
          data-slot="slider-range"
          className="absolute bg-primary data-[orientation=horizontal]:h-full data-[orientation=vertical]:w-full"
        />
      </SliderPrimitive.Track>
      {values.map((_, index) => (
        <SliderPrimitive.Thumb
          data-slot="slider-thumb"
          key={index}
          aria-label={label}
          aria-labelledby={labelledBy}
          className="block size-4 shrink-0 rounded-full border border-primary bg-white shadow-sm transition-[color,box-shadow] hover:ring-4 hover:ring-ring/50 focus-visible:ring-4 focus-visible:ring-ring/50 focus-visible:outline-hidden disabled:pointer-events-none disabled:opacity-50"
        />
      ))}
    </SliderPrimitive.Root>
  );
}

export { Slider };
