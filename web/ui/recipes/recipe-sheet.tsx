// Stand-in for the recipe sheet: the right-hand sheet with the recipe's title; closing it removes `recipeId`.

import { Suspense } from "react";
import { useSearchParams } from "react-router";
import { Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle } from "../foundation/index.ts";
import { useRecipe } from "../../model/recipes.ts";
import type { RecipeId } from "../../model/schema.ts";

export type RecipeSheetProps = { readonly recipeId: RecipeId; readonly allRecipes: readonly RecipeId[] };

function SheetRecipeTitle({ recipeId }: { readonly recipeId: RecipeId }) {
  const recipe = useRecipe(recipeId);
  return <SheetTitle className="font-serif text-2xl">{recipe?.title ?? ""}</SheetTitle>;
}

export function RecipeSheet({ recipeId }: RecipeSheetProps) {
  const [, setParams] = useSearchParams();
  const close = (open: boolean) => {
    if (open) return;
    setParams((params) => {
      const next = new URLSearchParams(params);
      next.delete("recipeId");
      return next;
    });
  };
  return (
    <Sheet open onOpenChange={close}>
      <SheetContent side="right" data-recipe-id={recipeId} className="pt-(--safe-top)">
        <SheetHeader>
          <Suspense fallback={<SheetTitle className="font-serif text-2xl"> </SheetTitle>}>
            <SheetRecipeTitle recipeId={recipeId} />
          </Suspense>
          <SheetDescription className="sr-only">Recipe</SheetDescription>
        </SheetHeader>
      </SheetContent>
    </Sheet>
  );
}
