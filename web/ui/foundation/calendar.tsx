import { useEffect, useRef, type ComponentProps } from "react";
import { DayPicker, getDefaultClassNames, type ClassNames, type DayButton } from "react-day-picker";
import { ChevronDownIcon, ChevronLeftIcon, ChevronRightIcon } from "lucide-react";
import { cn } from "./cn.ts";
import { Button, buttonVariants, type ButtonProps } from "./button.tsx";

type KitClassNames = Partial<Record<keyof ClassNames, string>>;

function kitClassNames(buttonVariant: ButtonProps["variant"]): KitClassNames {
  const navButton = cn(buttonVariants({ variant: buttonVariant }), "size-(--cell-size) p-0 select-none aria-disabled:opacity-50");
  return {
    root: "w-fit",
    months: "relative flex flex-col gap-4 md:flex-row",
    month: "flex w-full flex-col gap-4",
    nav: "absolute inset-x-0 top-0 flex w-full items-center justify-between gap-1",
    button_previous: navButton,
    button_next: navButton,
    month_caption: "flex h-(--cell-size) w-full items-center justify-center px-(--cell-size)",
    caption_label: "text-sm font-medium select-none",
    month_grid: "w-full border-collapse",
    weekdays: "flex",
    weekday: "flex-1 rounded-md text-[0.8rem] font-normal text-muted-foreground select-none",
    week: "mt-2 flex w-full",
    day: "group/day relative aspect-square h-full w-full p-0 text-center select-none",
    today: "rounded-md bg-accent text-accent-foreground",
    outside: "text-muted-foreground aria-selected:text-muted-foreground",
    disabled: "text-muted-foreground opacity-50",
    hidden: "invisible",
  };
}

/** The kit's classes for every part, then the library's own marker class, then the caller's. */
function mergeClassNames(kit: KitClassNames, caller: Partial<ClassNames> | undefined): Partial<ClassNames> {
  const library = getDefaultClassNames();
  const keys = new Set([...Object.keys(kit), ...Object.keys(caller ?? {})] as (keyof ClassNames)[]);
  return Object.fromEntries([...keys].map((key) => [key, cn(kit[key], library[key], caller?.[key])]));
}

export type CalendarProps = ComponentProps<typeof DayPicker> & { buttonVariant?: ButtonProps["variant"] };

function Calendar({
  className,
  classNames,
  showOutsideDays = true,
  captionLayout = "label",
  buttonVariant = "ghost",
  formatters,
  components,
  ...props
}: CalendarProps) {
  return (
    <DayPicker
      showOutsideDays={showOutsideDays}
      captionLayout={captionLayout}
      className={cn(
        "group/calendar bg-background p-3 [--cell-size:2rem] [[data-slot=card-content]_&]:bg-transparent [[data-slot=popover-content]_&]:bg-transparent",
        className,
      )}
      formatters={{
        formatMonthDropdown: (date) => date.toLocaleString("default", { month: "short" }),
        ...formatters,
      }}
      classNames={mergeClassNames(kitClassNames(buttonVariant), classNames)}
      components={{
        Root: ({ className, rootRef, ...rootProps }) => (
          <div data-slot="calendar" ref={rootRef} className={className} {...rootProps} />
        ),
        Chevron: ({ className, orientation, size: _size, disabled: _disabled, ...iconProps }) => {
          const Icon = orientation === "left" ? ChevronLeftIcon : orientation === "right" ? ChevronRightIcon : ChevronDownIcon;
          return <Icon className={cn("size-4", className)} {...iconProps} />;
        },
        DayButton: CalendarDayButton,
        ...components,
      }}
      {...props}
    />
  );
}

function CalendarDayButton({ className, day, modifiers, ...props }: ComponentProps<typeof DayButton>) {
  const ref = useRef<HTMLButtonElement>(null);
  // The picker moves focus by marking a day; the button has to take it itself.
  useEffect(() => {
    if (modifiers.focused) ref.current?.focus();
  }, [modifiers.focused]);
  const selectedSingle =
    modifiers.selected === true && !modifiers.range_start && !modifiers.range_end && !modifiers.range_middle;
  return (
    <Button
      ref={ref}
      variant="ghost"
      size="icon"
      data-day={day.date.toLocaleDateString()}
      data-selected-single={selectedSingle}
      className={cn(
        "flex aspect-square size-auto w-full min-w-(--cell-size) flex-col gap-1 font-normal leading-none data-[selected-single=true]:bg-primary data-[selected-single=true]:text-primary-foreground group-data-[focused=true]/day:relative group-data-[focused=true]/day:z-10 group-data-[focused=true]/day:border-ring group-data-[focused=true]/day:ring-[3px] group-data-[focused=true]/day:ring-ring/50",
        className,
      )}
      {...props}
    />
  );
}

export { Calendar, CalendarDayButton };
