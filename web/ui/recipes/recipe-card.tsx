// The grid's cells. A card reads its recipe's summary from page memory, not the
// store, and is drawn again only when that one summary is replaced.

import { forwardRef, memo, use, useState, type ComponentProps } from "react";
import { Card, Skeleton, cn } from "../foundation/index.ts";
import { useUpdateRecipe } from "../../model/recipes.ts";
import type { RecipeId } from "../../model/schema.ts";
import { RatingStars } from "./rating-stars.tsx";
import { useRecipeSummary } from "./recipe-library.ts";
import { ScrollParentContext } from "./recipe-list-view.tsx";
import { useOpenRecipe } from "./recipe-open.ts";
import { RecipeThumb } from "./recipe-thumb.tsx";
import { isScrolling } from "./scroll-motion.ts";

// Two lines of the title's face, filled or not, so every cell measures alike.
const titleBox = "line-clamp-2 h-[2.5em] font-serif text-base leading-[1.25em]";

export const RecipeCard = memo(function RecipeCard({ recipeId }: { readonly recipeId: RecipeId }) {
  const summary = useRecipeSummary(recipeId);
  const open = useOpenRecipe();
  const rate = useUpdateRecipe(recipeId);
  // Decided once: a card that stopped animating when the scroll did would start then.
  const scroller = use(ScrollParentContext);
  const [enters] = useState(() => !isScrolling(scroller));
  if (summary === undefined) return <RecipeCardSkeleton />;
  return (
    <Card
      data-slot="recipe-card"
      data-recipe-id={recipeId}
      role="button"
      tabIndex={0}
      onClick={() => open(recipeId)}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          open(recipeId);
        }
      }}
      className={cn(
        "group h-full cursor-pointer gap-0 overflow-hidden py-0 transition-transform duration-200 hover:-translate-y-1 hover:shadow-md active:scale-[0.98]",
        enters && "animate-grid-item",
      )}
    >
      <RecipeThumb
        images={summary.images}
        title={summary.title}
        className="aspect-square w-full"
        imageClassName="transition-transform duration-300 group-hover:scale-105"
      />
      <div className="flex flex-1 flex-col gap-2 p-3">
        <h3 className={titleBox} title={summary.title}>
          {summary.title}
        </h3>
        <div className="mt-auto">
          <RatingStars rating={summary.rating} size="sm" onChange={(rating) => rate({ rating })} />
        </div>
      </div>
    </Card>
  );
});

export function RecipeCardSkeleton() {
  return (
    <Card data-slot="recipe-card-skeleton" className="h-full gap-0 overflow-hidden py-0">
      <Skeleton className="aspect-square w-full rounded-none" />
      <div className="flex flex-col gap-2 p-3">
        <Skeleton className="h-4 w-3/4" />
        <Skeleton className="h-4 w-1/2" />
      </div>
    </Card>
  );
}

// The virtual grid sets the list's own vertical padding; the margins around it are the wrapper's.
export const GridContainer = forwardRef<HTMLDivElement, ComponentProps<"div">>(function GridContainer({ className, ...props }, ref) {
  return (
    <div
      ref={ref}
      data-slot="recipe-grid"
      {...props}
      className={cn(
        "grid grid-cols-2 gap-4 md:grid-cols-3 lg:grid-cols-4 xl:grid-cols-5 2xl:grid-cols-6",
        className,
      )}
    />
  );
});

export function RecipeGridItem({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="recipe-grid-item" {...props} className={cn("h-full [&>*]:h-full", className)} />;
}
