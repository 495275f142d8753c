// One recipe as a magazine page: its pictures, then what it takes and how.

import type { MouseEvent } from "react";
import { CalendarDays, Clock, ShoppingCart, Star } from "lucide-react";
import { Badge, Button } from "../foundation/index.ts";
import { sanitizeMethodHtml } from "../../model/method-html.ts";
import type { RecipeSummary } from "../../model/recipe-search.ts";
import { ImageCollage } from "./image-collage.tsx";

export type MagazineRecipePageProps = {
  readonly recipe: RecipeSummary;
  readonly pageNumber: number;
  readonly onClick: () => void;
  readonly onAddToGroceries: () => void;
  readonly onScheduleMeal: () => void;
};

const SHOWN_TAGS = 5;

/** The first of total, cook and preparation time that is not empty. */
export const shownTime = (recipe: RecipeSummary): string | undefined =>
  [recipe.totalTime, recipe.cookTime, recipe.prepTime].find((t) => t !== undefined && t !== "");

// Methods come from imports and other devices: sanitised at every display.
const methodClasses =
  "text-sm leading-relaxed [&_blockquote]:border-l-2 [&_blockquote]:pl-3 [&_blockquote]:italic [&_h1]:mt-4 [&_h1]:font-semibold [&_h2]:mt-4 [&_h2]:font-semibold [&_h3]:mt-3 [&_h3]:font-semibold [&_li]:mb-1 [&_ol]:mb-3 [&_ol]:list-decimal [&_ol]:pl-5 [&_p]:mb-3 [&_ul]:mb-3 [&_ul]:list-disc [&_ul]:pl-5";

export function MagazineRecipePage({ recipe, pageNumber, onClick, onAddToGroceries, onScheduleMeal }: MagazineRecipePageProps) {
  const time = shownTime(recipe);
  const own = (action: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    action();
  };
  const collage = (
    <div className="relative aspect-square w-full lg:aspect-auto lg:h-full">
      <ImageCollage images={recipe.images} title={recipe.title} />
      {/* On a plate of its own: white on a pale picture (or none) could not be read. */}
      <span
        data-slot="magazine-page-number"
        className="pointer-events-none absolute top-[calc(0.75rem+var(--safe-top))] right-4 rounded-xl bg-foreground/70 px-3 font-serif text-5xl leading-tight font-bold text-background tabular-nums shadow-md select-none"
        aria-hidden
      >
        {pageNumber}
      </span>
    </div>
  );
  return (
    <article
      data-slot="magazine-recipe-page"
      data-recipe-id={recipe.id}
      onClick={onClick}
      className="relative size-full cursor-pointer overflow-y-auto lg:grid lg:grid-cols-2 lg:grid-rows-[minmax(0,1fr)] lg:overflow-hidden"
    >
      <div className="pointer-events-none sticky top-0 z-10 -mb-[calc(var(--safe-top)+1.5rem)] h-[calc(var(--safe-top)+1.5rem)] bg-gradient-to-b from-background to-transparent lg:hidden" />
      {collage}
      <div className="flex flex-col gap-4 p-5 pb-[calc(3rem+env(safe-area-inset-bottom))] lg:h-full lg:overflow-y-auto lg:p-6 lg:pt-[calc(1.5rem+var(--safe-top))]">
        <div className="flex items-center justify-between gap-3">
          <div className="flex items-center gap-4 text-sm text-muted-foreground">
            {recipe.rating > 0 && (
              <span data-slot="magazine-rating" className="flex items-center gap-1">
                <Star className="size-4 fill-primary text-primary" aria-hidden />
                {recipe.rating}/10
              </span>
            )}
            {time !== undefined && (
              <span data-slot="magazine-time" className="flex items-center gap-1">
                <Clock className="size-4" aria-hidden />
                {time}
              </span>
            )}
          </div>
          <div className="flex items-center gap-1">
            <Button variant="ghost" size="icon" aria-label="Add to grocery list" onClick={own(onAddToGroceries)}>
              <ShoppingCart />
            </Button>
            <Button variant="ghost" size="icon" aria-label="Schedule meal" onClick={own(onScheduleMeal)}>
              <CalendarDays />
            </Button>
          </div>
        </div>
        <h2 className="font-serif text-2xl font-bold">{recipe.title}</h2>
        <div className="h-1 w-12 rounded-full bg-primary" />
        {recipe.tags.length > 0 && (
          <div className="flex flex-wrap gap-1.5">
            {recipe.tags.slice(0, SHOWN_TAGS).map((tag, i) => (
              <Badge key={`${i}:${tag}`} variant="secondary" className="text-xs">
                {tag}
              </Badge>
            ))}
          </div>
        )}
        {recipe.ingredients.length > 0 && (
          <section className="flex flex-col gap-2">
            <h3 className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">Ingredients</h3>
            <ul className="flex flex-col gap-1.5 text-sm">
              {recipe.ingredients.map((line, i) => (
                <li key={i} className="flex gap-2">
                  <span className="text-primary" aria-hidden>
                    •
                  </span>
                  <span>{line}</span>
                </li>
              ))}
            </ul>
          </section>
        )}
        {recipe.method !== undefined && recipe.method !== "" && (
          <section className="flex flex-col gap-2">
            <h3 className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">Method</h3>
            <div data-slot="magazine-method" className={methodClasses} dangerouslySetInnerHTML={{ __html: sanitizeMethodHtml(recipe.method) }} />
          </section>
        )}
      </div>
    </article>
  );
}
