// The advanced filter card: cook time, rating, ingredient text and tags.

import { useEffect, useRef, useState } from "react";
import { Clock, Search, Star, Tag, X } from "lucide-react";
import {
  Badge,
  Button,
  Card,
  Command,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
  Input,
  Label,
  Popover,
  PopoverContent,
  PopoverTrigger,
  Slider,
  cn,
} from "../foundation/index.ts";
import { useDelayedCall } from "../foundation/delayed-call.ts";
import { maxCookTimeLabel, minRatingLabel, type AdvancedFilterValues } from "./recipe-list-rules.ts";

export type AdvancedRecipeFiltersProps = {
  readonly value: AdvancedFilterValues;
  readonly onChange: (value: AdvancedFilterValues) => void;
  readonly onClear: () => void;
  readonly allTags: readonly string[];
  /** Called as the tag list opens, so a tag added a moment ago is listed. */
  readonly onTagsOpen?: () => void;
  readonly className?: string;
};

export const INGREDIENT_DELAY_MS = 300;
const COOK_TIME_UNSET = 120;

/** The values with `key` set, or removed when `next` is undefined. */
export function withFilter<K extends keyof AdvancedFilterValues>(
  values: AdvancedFilterValues,
  key: K,
  next: AdvancedFilterValues[K] | undefined,
): AdvancedFilterValues {
  const { [key]: _old, ...rest } = values;
  return next === undefined ? rest : { ...rest, [key]: next };
}

function Ticks({ labels }: { readonly labels: readonly string[] }) {
  return (
    <div className="flex justify-between text-xs text-muted-foreground">
      {labels.map((l) => (
        <span key={l}>{l}</span>
      ))}
    </div>
  );
}

export function AdvancedRecipeFilters({ value, onChange, onClear, allTags, onTagsOpen, className }: AdvancedRecipeFiltersProps) {
  const [ingredientText, setIngredientText] = useState(value.ingredientSearch ?? "");
  // The delayed write merges into the filters current when it fires, not those of the keystroke.
  const current = useRef({ value, onChange });
  useEffect(() => {
    current.current = { value, onChange };
  });
  const applyIngredient = useDelayedCall((text: string) => {
    const { value: now, onChange: change } = current.current;
    change(withFilter(now, "ingredientSearch", text === "" ? undefined : text));
  }, INGREDIENT_DELAY_MS);
  useEffect(() => {
    if (value.ingredientSearch !== undefined) setIngredientText(value.ingredientSearch);
  }, [value.ingredientSearch]);

  const tags = value.selectedTags ?? [];
  const setTags = (next: readonly string[]) => onChange(withFilter(value, "selectedTags", next));
  const toggleTag = (tag: string) => setTags(tags.includes(tag) ? tags.filter((t) => t !== tag) : [...tags, tag]);
  const anySet = Object.values(value).some((v) => v !== undefined);

  return (
    <Card data-slot="advanced-recipe-filters" className={cn("animate-slide-up gap-4 p-4", className)}>
      <div className="grid grid-cols-1 gap-6 md:grid-cols-2 lg:grid-cols-4">
        <div className="flex flex-col gap-3">
          <div className="flex items-center justify-between">
            <Label className="flex items-center gap-1.5">
              <Clock className="size-4" aria-hidden /> Max Cook Time
            </Label>
            <span data-slot="max-cook-time" className="text-sm text-muted-foreground">
              {maxCookTimeLabel(value.maxCookTime)}
            </span>
          </div>
          <Slider
            aria-label="Max Cook Time"
            min={15}
            max={COOK_TIME_UNSET}
            step={15}
            value={[value.maxCookTime ?? COOK_TIME_UNSET]}
            onValueChange={([m]) => onChange(withFilter(value, "maxCookTime", m === undefined || m >= COOK_TIME_UNSET ? undefined : m))}
          />
          <Ticks labels={["15m", "30m", "1h", "2h+"]} />
        </div>
        <div className="flex flex-col gap-3">
          <div className="flex items-center justify-between">
            <Label className="flex items-center gap-1.5">
              <Star className="size-4" aria-hidden /> Minimum Rating
            </Label>
            <span data-slot="min-rating" className="text-sm text-muted-foreground">
              {minRatingLabel(value.minRating)}
            </span>
          </div>
          <Slider
            aria-label="Minimum Rating"
            min={0}
            max={10}
            step={1}
            value={[value.minRating ?? 0]}
            onValueChange={([r]) => onChange(withFilter(value, "minRating", r === undefined || r === 0 ? undefined : r))}
          />
          <Ticks labels={["Any", "5", "10"]} />
        </div>
        <div className="flex flex-col gap-3">
          <Label htmlFor="ingredient-search" className="flex items-center gap-1.5">
            <Search className="size-4" aria-hidden /> Search Ingredients
          </Label>
          <Input
            id="ingredient-search"
            placeholder="e.g., chicken, garlic..."
            value={ingredientText}
            onChange={(e) => {
              setIngredientText(e.target.value);
              applyIngredient(e.target.value);
            }}
          />
        </div>
        <div className="flex flex-col gap-3">
          <Label className="flex items-center gap-1.5">
            <Tag className="size-4" aria-hidden /> Tags
          </Label>
          <Popover onOpenChange={(open) => open && onTagsOpen?.()}>
            <PopoverTrigger asChild>
              <Button variant="outline" className="justify-start font-normal">
                {tags.length > 0 ? `${tags.length} selected` : "Select tags..."}
              </Button>
            </PopoverTrigger>
            <PopoverContent className="w-64 p-0" align="start">
              <Command>
                <CommandInput placeholder="Search tags..." />
                <CommandList className="max-h-48">
                  <CommandEmpty>No tags found.</CommandEmpty>
                  <CommandGroup>
                    {allTags.map((tag) => (
                      <CommandItem key={tag} value={tag} onSelect={() => toggleTag(tag)}>
                        <span className="flex-1 truncate">{tag}</span>
                        {tags.includes(tag) && <span aria-label="selected">✓</span>}
                      </CommandItem>
                    ))}
                  </CommandGroup>
                </CommandList>
              </Command>
            </PopoverContent>
          </Popover>
        </div>
      </div>
      {anySet && (
        <div className="flex flex-wrap items-center gap-2">
          {tags.map((tag) => (
            <Badge key={tag} variant="secondary" className="gap-1">
              {tag}
              <button type="button" aria-label={`Remove ${tag}`} onClick={() => setTags(tags.filter((t) => t !== tag))} className="rounded-full hover:text-foreground">
                <X className="size-3" aria-hidden />
              </button>
            </Badge>
          ))}
          <Button
            variant="ghost"
            size="sm"
            className="ml-auto"
            onClick={() => {
              applyIngredient.cancel();
              setIngredientText("");
              onClear();
            }}
          >
            Clear All
          </Button>
        </div>
      )}
    </Card>
  );
}
