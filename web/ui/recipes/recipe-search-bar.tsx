// The search field with its suggestions, the quick filters and the switch for
// the advanced filter card.

import { useEffect, useRef, useState } from "react";
import { Clock, Search, SlidersHorizontal, Star, X } from "lucide-react";
import { Button, Input, Toggle, cn, useDeviceClass } from "../foundation/index.ts";
import { QUICK_FILTERS, type QuickFilterKey } from "./recipe-list-rules.ts";

export type RecipeSearchBarProps = {
  readonly query: string;
  readonly onQueryChange: (text: string) => void;
  readonly quickFilters: readonly QuickFilterKey[];
  readonly onQuickFiltersChange: (keys: QuickFilterKey[]) => void;
  readonly suggestions: { readonly titles: readonly string[] };
  readonly onAdvancedFiltersToggle?: () => void;
  readonly showAdvancedFilters: boolean;
  readonly className?: string;
};

// Long enough for a click on a suggestion to land before the box goes.
const HIDE_AFTER_BLUR_MS = 200;
const icons = { star: Star, clock: Clock } as const;

export function RecipeSearchBar(props: RecipeSearchBarProps) {
  const { query, onQueryChange, quickFilters, onQuickFiltersChange, suggestions, onAdvancedFiltersToggle, showAdvancedFilters, className } = props;
  const mobile = useDeviceClass() === "mobile";
  const field = useRef<HTMLInputElement>(null);
  const [wanted, setWanted] = useState(false);
  const hideTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(hideTimer.current), []);

  const showBox = wanted && query.trim() !== "" && suggestions.titles.length > 0;
  const toggleQuick = (key: QuickFilterKey, on: boolean) =>
    onQuickFiltersChange(on ? [...quickFilters.filter((k) => k !== key), key] : quickFilters.filter((k) => k !== key));
  const clear = () => {
    onQueryChange("");
    onQuickFiltersChange([]);
    field.current?.focus();
  };

  const quick = (
    <div data-slot="quick-filters" className={cn("flex shrink-0 gap-2", mobile && "overflow-x-auto pb-1")}>
      {QUICK_FILTERS.map(({ key, label, icon }) => {
        const Icon = icons[icon];
        const on = quickFilters.includes(key);
        return (
          <Toggle
            key={key}
            pressed={on}
            onPressedChange={(p) => toggleQuick(key, p)}
            className={cn("shrink-0 border px-3", on && "border-primary data-[state=on]:bg-primary data-[state=on]:text-primary-foreground")}
          >
            <Icon aria-hidden />
            {label}
          </Toggle>
        );
      })}
    </div>
  );

  return (
    <div data-slot="recipe-search-bar" className={cn("flex flex-col gap-2", className)}>
      <div className="flex items-center gap-2">
        <div className="relative min-w-0 flex-1">
          <Search className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input
            ref={field}
            type="search"
            aria-label="Search recipes"
            placeholder="Search recipes..."
            value={query}
            onChange={(e) => {
              onQueryChange(e.target.value);
              setWanted(true);
            }}
            onFocus={() => {
              clearTimeout(hideTimer.current);
              setWanted(true);
            }}
            onBlur={() => {
              hideTimer.current = setTimeout(() => setWanted(false), HIDE_AFTER_BLUR_MS);
            }}
            className="pr-9 pl-9 [&::-webkit-search-cancel-button]:hidden"
          />
          {(query !== "" || quickFilters.length > 0) && (
            <button
              type="button"
              aria-label="Clear search"
              onClick={clear}
              className="absolute top-1/2 right-2 flex size-6 -translate-y-1/2 items-center justify-center rounded-sm text-muted-foreground hover:text-foreground"
            >
              <X className="size-4" aria-hidden />
            </button>
          )}
          {showBox && (
            <ul
              role="listbox"
              aria-label="Suggestions"
              className="absolute inset-x-0 top-full z-20 mt-1 overflow-hidden rounded-md border bg-popover py-1 text-popover-foreground shadow-md"
            >
              {suggestions.titles.slice(0, 5).map((title, i) => (
                <li key={i} role="option" aria-selected={false}>
                  <button
                    type="button"
                    className="w-full truncate px-3 py-1.5 text-left text-sm hover:bg-accent hover:text-accent-foreground"
                    onClick={() => {
                      onQueryChange(title);
                      setWanted(false);
                    }}
                  >
                    {title}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        {!mobile && quick}
        <Button
          variant={showAdvancedFilters ? "default" : "outline"}
          size="icon"
          aria-label="Advanced filters"
          aria-pressed={showAdvancedFilters}
          onClick={onAdvancedFiltersToggle}
        >
          <SlidersHorizontal aria-hidden />
        </Button>
      </div>
      {mobile && quick}
    </div>
  );
}
