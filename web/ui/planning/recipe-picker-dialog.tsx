// The searchable recipe chooser of the meal plan and the menus: it hands back
// the chosen recipe and type, and writes nothing itself.

import { Suspense, useMemo, useState } from "react";
import { BookOpen, Clock, Search, Star, Tag, X } from "lucide-react";
import {
  Badge,
  Button,
  Command,
  CommandEmpty,
  CommandInput,
  CommandList,
  Input,
  Popover,
  PopoverContent,
  PopoverTrigger,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Skeleton,
  TagChoiceItem,
  cn,
  toggledIn,
  useDelayedCall,
} from "../foundation/index.ts";
import { useRecipe } from "../../model/recipes.ts";
import { useRecipeSummaries } from "../../model/recipe-summaries-context.tsx";
import type { RecipeId } from "../../model/schema.ts";
import { longDayText } from "./days.ts";
import { capitalised } from "./meal-type-styles.ts";
import { QUICK_FILTERS, hasActiveFilter, pickerList, shownTime, type QuickFilterId } from "./recipe-picker-filter.ts";
import { ResponsiveDialog } from "./responsive-dialog.tsx";

export const PICKER_DESCRIPTION = "Search and select a recipe to add to your meal plan";
export const SEARCH_DELAY_MS = 150;

export type RecipePickerDialogProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly onSelect: (recipeId: RecipeId, type: string) => void;
  readonly date?: Date | null;
  readonly allRecipeIds: readonly RecipeId[];
  readonly mealTypes: readonly string[];
  readonly title?: string;
};

export function RecipePickerDialog({ open, onOpenChange, onSelect, date, allRecipeIds, mealTypes, title = "Add Recipe" }: RecipePickerDialogProps) {
  return (
    <ResponsiveDialog
      open={open}
      onOpenChange={onOpenChange}
      title={title}
      description={PICKER_DESCRIPTION}
      descriptionHidden
      grabHandle
      sheetClassName="h-[90vh]"
      dialogClassName="h-[80vh] sm:max-w-[42rem]"
    >
      {/* Radix unmounts the content when closed, so every opening starts afresh. */}
      <RecipePickerBody allRecipeIds={allRecipeIds} mealTypes={mealTypes} onSelect={onSelect} onClose={() => onOpenChange(false)} date={date ?? null} />
    </ResponsiveDialog>
  );
}

export type RecipePickerBodyProps = {
  readonly allRecipeIds: readonly RecipeId[];
  readonly mealTypes: readonly string[];
  readonly onSelect: (recipeId: RecipeId, type: string) => void;
  readonly onClose: () => void;
  readonly date: Date | null;
};

export function RecipePickerBody({ allRecipeIds, mealTypes, onSelect, onClose, date }: RecipePickerBodyProps) {
  const summaries = useRecipeSummaries();
  const [typed, setTyped] = useState("");
  const [applied, setApplied] = useState("");
  const applySearch = useDelayedCall(setApplied, SEARCH_DELAY_MS);
  const [type, setType] = useState(() => mealTypes[0] ?? "dinner");
  const [quick, setQuick] = useState<readonly QuickFilterId[]>([]);
  const [tags, setTags] = useState<readonly string[]>([]);
  const toggleTag = (tag: string) => setTags((t) => toggledIn(t, tag));
  const [tagsOpen, setTagsOpen] = useState(false);
  const [allTags] = useState(() => summaries.getAllTags());

  const filters = useMemo(() => ({ text: applied, tags, quick }), [applied, tags, quick]);
  const { rows, countText } = useMemo(() => pickerList(allRecipeIds, summaries.getRecipeSummary, filters), [allRecipeIds, summaries, filters]);
  const anyOn = typed !== "" || hasActiveFilter(filters);

  const clearAll = () => {
    applySearch.cancel();
    setTyped("");
    setApplied("");
    setQuick([]);
    setTags([]);
  };
  const choose = (recipeId: RecipeId) => {
    onSelect(recipeId, type);
    onClose();
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 px-4 md:px-0">
      <div className="flex items-center justify-between gap-2">
        {date !== null ? <p className="text-sm font-medium">{longDayText(date)}</p> : <span />}
        <Select value={type} onValueChange={setType}>
          <SelectTrigger aria-label="Meal type" className="w-32">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {mealTypes.map((t) => (
              <SelectItem key={t} value={t}>
                {capitalised(t)}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>

      <div className="relative">
        <Search aria-hidden className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
        <Input
          value={typed}
          onChange={(event) => {
            setTyped(event.target.value);
            applySearch(event.target.value);
          }}
          placeholder="Search recipes..."
          aria-label="Search recipes"
          className="px-9"
        />
        {anyOn && (
          <Button variant="ghost" size="icon-sm" aria-label="Clear search and filters" className="absolute top-1/2 right-0.5 -translate-y-1/2" onClick={clearAll}>
            <X />
          </Button>
        )}
      </div>

      <div className="flex flex-wrap items-center gap-2">
        {QUICK_FILTERS.map(({ id, label }) => {
          const on = quick.includes(id);
          const Icon = id === "high-rated" ? Star : Clock;
          return (
            <Button key={id} size="sm" variant={on ? "default" : "outline"} aria-pressed={on} onClick={() => setQuick((q) => toggledIn(q, id))}>
              <Icon />
              {label}
            </Button>
          );
        })}
        <Popover open={tagsOpen} onOpenChange={setTagsOpen}>
          <PopoverTrigger asChild>
            <Button size="sm" variant="outline">
              <Tag />
              Tags
              {tags.length > 0 && (
                <Badge variant="secondary" className="size-5 rounded-full p-0">
                  {tags.length}
                </Badge>
              )}
            </Button>
          </PopoverTrigger>
          <PopoverContent className="w-64 p-0" align="start">
            <Command>
              <CommandInput placeholder="Search tags..." />
              <CommandList className="max-h-48">
                <CommandEmpty>No tags found.</CommandEmpty>
                {allTags.map((tag) => (
                  <TagChoiceItem key={tag} tag={tag} chosen={tags.includes(tag)} onToggle={toggleTag} />
                ))}
              </CommandList>
            </Command>
          </PopoverContent>
        </Popover>
      </div>

      {tags.length > 0 && (
        <div className="flex flex-wrap gap-1.5">
          {tags.map((tag) => (
            <Badge key={tag} variant="secondary" asChild>
              <button type="button" aria-label={`Remove tag ${tag}`} onClick={() => setTags((t) => t.filter((x) => x !== tag))}>
                {tag}
                <X />
              </button>
            </Badge>
          ))}
        </div>
      )}

      <p className="text-sm text-muted-foreground" data-testid="picker-count">
        {countText}
      </p>

      {rows.length > 0 ? (
        <ul aria-label="Recipes" className="min-h-0 flex-1 overflow-y-auto rounded-md border">
          {rows.map((id) => (
            <li key={id}>
              <Suspense fallback={<RecipePickerRowSkeleton />}>
                <RecipePickerRow recipeId={id} onSelect={choose} />
              </Suspense>
            </li>
          ))}
        </ul>
      ) : (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 py-8 text-center text-muted-foreground">
          <BookOpen aria-hidden className="size-10 opacity-50" />
          <p>No recipes found</p>
          {anyOn && (
            <Button variant="link" onClick={clearAll}>
              Clear filters
            </Button>
          )}
        </div>
      )}
    </div>
  );
}

export function RecipePickerRow({ recipeId, onSelect }: { readonly recipeId: RecipeId; readonly onSelect: (recipeId: RecipeId) => void }) {
  const recipe = useRecipe(recipeId);
  if (recipe === null) return null;
  const time = shownTime(recipe);
  const image = recipe.images[0]?.image;
  return (
    <button
      type="button"
      onClick={() => onSelect(recipeId)}
      className="flex w-full items-center gap-3 border-b p-2 text-left transition-colors hover:bg-secondary focus-visible:bg-secondary focus-visible:outline-none"
    >
      <div className="flex size-12 shrink-0 items-center justify-center overflow-hidden rounded-md bg-muted">
        {image !== undefined ? (
          <img src={image} alt="" loading="lazy" className="size-full object-cover" />
        ) : (
          <BookOpen aria-hidden className="size-5 text-muted-foreground" />
        )}
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <span className="line-clamp-2 text-sm font-medium">{recipe.title}</span>
        {(time !== null || recipe.rating > 0) && (
          <span className="flex items-center gap-3 text-xs text-muted-foreground">
            {time !== null && (
              <span className="flex items-center gap-1">
                <Clock aria-hidden className="size-3" />
                {time}
              </span>
            )}
            {recipe.rating > 0 && (
              <span className="flex items-center gap-1">
                <Star aria-hidden className="size-3" />
                {recipe.rating}/10
              </span>
            )}
          </span>
        )}
        {recipe.tags.length > 0 && (
          <span className="flex gap-1">
            {recipe.tags.slice(0, 2).map((tag) => (
              <Badge key={tag.id} variant="outline" className="px-1.5 py-0 text-[10px]">
                {tag.tag}
              </Badge>
            ))}
          </span>
        )}
      </div>
    </button>
  );
}

export function RecipePickerRowSkeleton() {
  return (
    <div className="flex items-center gap-3 border-b p-2">
      <Skeleton className="size-12 shrink-0 rounded-md" />
      <div className="flex flex-1 flex-col gap-2">
        <Skeleton className="h-4 w-3/4" />
        <Skeleton className="h-3 w-1/2" />
      </div>
    </div>
  );
}
