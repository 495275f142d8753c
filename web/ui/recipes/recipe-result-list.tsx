// Compact rows of recipe summaries, to pick from or to open; the magazine
// dialogs use them too.

import { Checkbox, cn } from "../foundation/index.ts";
import type { RecipeSummary } from "../../model/recipe-search.ts";
import type { RecipeId } from "../../model/schema.ts";
import { RecipeThumb } from "./recipe-thumb.tsx";

export type RecipeResultListProps = {
  readonly results: readonly RecipeSummary[];
  readonly selectedIds?: ReadonlySet<RecipeId>;
  readonly onSelectionChange?: (ids: Set<RecipeId>) => void;
  readonly onRecipeClick?: (id: RecipeId) => void;
  readonly selectable?: boolean;
  readonly className?: string;
};

const NONE: ReadonlySet<RecipeId> = new Set();

/** The selection after a click on `id`: a copy with `id` toggled. */
export function toggledSelection(selected: ReadonlySet<RecipeId>, id: RecipeId): Set<RecipeId> {
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

export function RecipeResultList({ results, selectedIds = NONE, onSelectionChange, onRecipeClick, selectable = false, className }: RecipeResultListProps) {
  const choose = (id: RecipeId) => {
    if (selectable) onSelectionChange?.(toggledSelection(selectedIds, id));
    else onRecipeClick?.(id);
  };
  return (
    <ul data-slot="recipe-result-list" className={cn("flex flex-col gap-1", className)}>
      {results.map((recipe) => {
        const selected = selectedIds.has(recipe.id);
        return (
          <li
            key={recipe.id}
            data-recipe-id={recipe.id}
            data-selected={selected}
            onClick={() => choose(recipe.id)}
            className={cn("flex cursor-pointer items-center gap-3 rounded-md p-2 transition-colors hover:bg-muted/50", selected && "bg-primary/10")}
          >
            {selectable && (
              <Checkbox
                checked={selected}
                aria-label={recipe.title}
                onClick={(e) => e.stopPropagation()}
                onCheckedChange={() => choose(recipe.id)}
              />
            )}
            <RecipeThumb images={recipe.images} title={recipe.title} className="size-10 rounded-md" />
            <div className="min-w-0 flex-1">
              <p className="truncate text-sm font-medium">{recipe.title}</p>
              {recipe.tags.length > 0 && <p className="truncate text-xs text-muted-foreground">{recipe.tags.slice(0, 3).join(", ")}</p>}
            </div>
            {recipe.rating > 0 && <span className="shrink-0 text-xs text-muted-foreground">★ {recipe.rating}</span>}
          </li>
        );
      })}
    </ul>
  );
}
