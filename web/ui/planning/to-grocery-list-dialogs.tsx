// A month's planned meals or a menu's dishes sent to a grocery list in one batch.
// Servings scale nothing: each recipe's lines go as they are, once per meal or dish.
import { GroceryListDialogFrame, RecipesToGroceryList } from "../groceries/add-to-grocery-list-dialog.tsx";
import type { GroceryRecipeWithLines } from "../groceries/grocery-data.ts";
import type { MenuId } from "../../model/schema.ts";
import type { DateKey } from "./days.ts";
import { unknownRecipeName, usePlannedRecipesWithIngredients } from "./meal-plan-data.ts";
import { useMenuRecipesWithIngredients, type MenuRecipe } from "./menu-data.ts";

const lineCount = (recipes: readonly MenuRecipe[]) => recipes.reduce((sum, recipe) => sum + recipe.ingredients.length, 0);

export const mealPlanToGroceryDescription = (lines: number, recipes: number) =>
  `Add ${lines} ingredients from ${recipes} scheduled recipes to a grocery list`;
export const menuToGroceryDescription = (lines: number, recipes: number) => `Add ${lines} ingredients from ${recipes} recipes to a grocery list`;

const toGroceryRecipes = (recipes: readonly MenuRecipe[]): GroceryRecipeWithLines[] =>
  recipes.map((recipe) => ({ recipeId: recipe.id, recipeName: recipe.title, lines: recipe.ingredients }));

type DialogProps = { readonly open: boolean; readonly onOpenChange: (open: boolean) => void };

export function MealPlanToGroceryListDialog({ open, onOpenChange, startDate, endDate }: DialogProps & { readonly startDate: DateKey; readonly endDate: DateKey }) {
  return (
    <GroceryListDialogFrame open={open} onOpenChange={onOpenChange}>
      <PlannedRecipesChoice startDate={startDate} endDate={endDate} onDone={() => onOpenChange(false)} />
    </GroceryListDialogFrame>
  );
}

function PlannedRecipesChoice({ startDate, endDate, onDone }: { readonly startDate: DateKey; readonly endDate: DateKey; readonly onDone: () => void }) {
  const recipes = usePlannedRecipesWithIngredients(startDate, endDate);
  return (
    <RecipesToGroceryList recipes={toGroceryRecipes(recipes)} description={mealPlanToGroceryDescription(lineCount(recipes), recipes.length)} onDone={onDone}>
      <div className="flex flex-col gap-2">
        <p className="text-sm font-medium">Recipes to add:</p>
        {/* A month may hold many meals: the list scrolls rather than push the lists off the screen. */}
        <ul aria-label="Recipes to add" className="max-h-[8rem] list-disc overflow-y-auto pl-5 text-sm text-muted-foreground">
          {/* Named as the calendar names it; the send still refuses it until its title arrives. */}
          {recipes.map((recipe, i) => (
            <li key={i}>{recipe.title ?? unknownRecipeName}</li>
          ))}
        </ul>
      </div>
    </RecipesToGroceryList>
  );
}

export function MenuToGroceryListDialog({ open, onOpenChange, menuId }: DialogProps & { readonly menuId: MenuId }) {
  return (
    <GroceryListDialogFrame open={open} onOpenChange={onOpenChange}>
      <MenuRecipesChoice menuId={menuId} onDone={() => onOpenChange(false)} />
    </GroceryListDialogFrame>
  );
}

function MenuRecipesChoice({ menuId, onDone }: { readonly menuId: MenuId; readonly onDone: () => void }) {
  const recipes = useMenuRecipesWithIngredients(menuId);
  return <RecipesToGroceryList recipes={toGroceryRecipes(recipes)} description={menuToGroceryDescription(lineCount(recipes), recipes.length)} onDone={onDone} />;
}
