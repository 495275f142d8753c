// The list view: rows that read the live recipe. Only rows near the viewport
// are mounted: each row holds a live query, and the store re-runs every live
// query after each write, so thousands of them would stall every keystroke.

import { createContext, memo, Suspense, use } from "react";
import { Virtuoso } from "react-virtuoso";
import { BookOpen, Clock } from "lucide-react";
import { Badge, Skeleton, cn } from "../foundation/index.ts";
import { useRecipe, useUpdateRecipe } from "../../model/recipes.ts";
import type { RecipeId } from "../../model/schema.ts";
import { RatingStars } from "./rating-stars.tsx";
import { useOpenRecipe } from "./recipe-open.ts";
import { recipeTimeText } from "../../model/durations.ts";

/** The element that scrolls the screen; the virtualised views measure against it. */
export const ScrollParentContext = createContext<HTMLElement | null>(null);

export const VIEW_OVERSCAN_PX = 600;

export function RecipeListView({ recipeIds, className }: { readonly recipeIds: readonly RecipeId[]; readonly className?: string }) {
  const scrollParent = use(ScrollParentContext);
  if (recipeIds.length === 0) {
    return (
      <div className={cn("flex flex-col items-center gap-3 py-16 text-muted-foreground", className)}>
        <BookOpen className="size-10" aria-hidden />
        <p>No recipes found</p>
      </div>
    );
  }
  return (
    <div data-slot="recipe-list" className={cn("overflow-hidden rounded-xl border bg-card", className)}>
      {scrollParent !== null && (
        <Virtuoso
          customScrollParent={scrollParent}
          data={recipeIds}
          increaseViewportBy={VIEW_OVERSCAN_PX}
          computeItemKey={(_, id) => id}
          itemContent={(index, id) => (
            <div className={cn(index > 0 && "border-t")}>
              <RecipeListItem recipeId={id} />
            </div>
          )}
        />
      )}
    </div>
  );
}

export const RecipeListItem = memo(function RecipeListItem({ recipeId }: { readonly recipeId: RecipeId }) {
  return (
    <Suspense fallback={<RecipeListRowSkeleton />}>
      <RecipeListRow recipeId={recipeId} />
    </Suspense>
  );
});

export function RecipeListRow({ recipeId }: { readonly recipeId: RecipeId }) {
  const recipe = useRecipe(recipeId);
  const open = useOpenRecipe();
  const rate = useUpdateRecipe(recipeId);
  if (recipe === null) return null;
  const time = recipeTimeText(recipe);
  const image = recipe.images[0]?.image;
  const more = recipe.tags.length - 2;
  return (
    <div
      data-slot="recipe-list-row"
      data-recipe-id={recipeId}
      role="button"
      tabIndex={0}
      onClick={() => open(recipeId)}
      onKeyDown={(e) => {
        if (e.key === "Enter") open(recipeId);
      }}
      className="flex cursor-pointer items-center gap-3 px-4 py-3 transition-colors hover:bg-muted/50"
    >
      <div className="flex size-12 shrink-0 items-center justify-center overflow-hidden rounded-md bg-muted text-muted-foreground">
        {image ? <img src={image} alt={recipe.title} loading="lazy" className="size-full object-cover" /> : <BookOpen className="size-5" aria-hidden />}
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <p className="truncate font-medium">{recipe.title}</p>
        <div className="flex min-w-0 items-center gap-2 text-xs text-muted-foreground">
          {time ? (
            <span className="flex shrink-0 items-center gap-1">
              <Clock className="size-3" aria-hidden />
              {time}
            </span>
          ) : null}
          {recipe.tags.slice(0, 2).map((t) => (
            <Badge key={t.id} variant="outline" className="px-1.5 py-0 text-[10px]">
              {t.tag}
            </Badge>
          ))}
          {more > 0 && <span>+{more}</span>}
        </div>
      </div>
      <RatingStars rating={recipe.rating} size="sm" onChange={(rating) => rate({ rating })} />
    </div>
  );
}

export function RecipeListRowSkeleton() {
  return (
    <div data-slot="recipe-list-row-skeleton" className="flex items-center gap-3 px-4 py-3">
      <Skeleton className="size-12 shrink-0 rounded-md" />
      <div className="flex flex-1 flex-col gap-2">
        <Skeleton className="h-4 w-1/2" />
        <Skeleton className="h-3 w-1/3" />
      </div>
      <Skeleton className="h-4 w-24" />
    </div>
  );
}
