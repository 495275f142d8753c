// One menu's dishes by course, with the picker that adds a dish, the dialog that
// sends the menu to a grocery list, and deleting the menu at once.
import { useState } from "react";
import { useNavigate } from "react-router";
import { Columns3, Plus, ShoppingCart, Trash2 } from "lucide-react";
import { Button, Card, CardContent, CardDescription, CardHeader, CardTitle, ScrollArea, SwipeActionsRow } from "../foundation/index.ts";
import { useRecipeIds } from "../../model/recipes.ts";
import { MENU_COURSES, type MenuId, type MenuItemId, type RecipeId } from "../../model/schema.ts";
import { recipeLink } from "./meal-plan-screen.tsx";
import { menuEntryCount, recipeCountText, useAddMenuItem, useDeleteMenu, useMenuItemsByCourse, useRemoveMenuItem, type MenuEntry } from "./menu-data.ts";
import { RecipePickerDialog } from "./recipe-picker-dialog.tsx";
import { MenuToGroceryListDialog } from "./to-grocery-list-dialogs.tsx";

export type MenuDetailsProps = { readonly menuId: MenuId; readonly onClose?: () => void };

export function MenuDetails({ menuId, onClose }: MenuDetailsProps) {
  const courses = useMenuItemsByCourse(menuId);
  const recipeIds = useRecipeIds();
  const addItem = useAddMenuItem();
  const removeItem = useRemoveMenuItem();
  const deleteMenu = useDeleteMenu(menuId);
  const navigate = useNavigate();
  const [pickerOpen, setPickerOpen] = useState(false);
  const [groceryOpen, setGroceryOpen] = useState(false);
  // Entries of courses this screen does not show (another device's) count all the same.
  const count = menuEntryCount(courses);
  const openPicker = () => setPickerOpen(true);
  const toRecipe = (recipeId: RecipeId) => void navigate(recipeLink(recipeId));

  return (
    <Card data-slot="menu-details" className="h-full min-h-0 flex-1 gap-4 py-4">
      <CardHeader className="flex items-start justify-between gap-2 px-4">
        <div className="flex min-w-0 flex-col gap-1">
          <CardTitle className="font-serif text-lg">Menu Details</CardTitle>
          <CardDescription>{recipeCountText(count)}</CardDescription>
        </div>
        <div className="flex shrink-0 items-center gap-1">
          <Button variant="outline" size="sm" aria-label="Add Recipe" onClick={openPicker}>
            <Plus />
            <span className="hidden sm:inline">Add Recipe</span>
          </Button>
          <Button variant="outline" size="sm" aria-label="To Grocery" disabled={count === 0} onClick={() => setGroceryOpen(true)}>
            <ShoppingCart />
            <span className="hidden sm:inline">To Grocery</span>
          </Button>
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Delete menu"
            className="text-destructive hover:text-destructive"
            onClick={() => {
              deleteMenu();
              onClose?.();
            }}
          >
            <Trash2 />
          </Button>
        </div>
      </CardHeader>
      <CardContent className="min-h-0 flex-1 px-0">
        <ScrollArea className="h-full">
          <div className="flex flex-col gap-4 px-4">
            {count === 0 ? (
              <div className="flex flex-col items-center justify-center gap-2 py-12 text-center text-muted-foreground">
                <Columns3 aria-hidden className="size-12 opacity-50" />
                <p className="font-medium">No recipes in this menu yet</p>
                <p className="text-sm">Add some recipes to get started</p>
                <Button variant="outline" className="mt-2" onClick={openPicker}>
                  <Plus />
                  Add Recipe
                </Button>
              </div>
            ) : (
              MENU_COURSES.map((course) => (
                <CourseSection key={course} course={course} items={courses.get(course) ?? []} onDelete={removeItem} onRecipeClick={toRecipe} />
              ))
            )}
          </div>
        </ScrollArea>
      </CardContent>

      <RecipePickerDialog
        open={pickerOpen}
        onOpenChange={setPickerOpen}
        onSelect={(recipeId, course) => void addItem(menuId, recipeId, course)}
        date={null}
        allRecipeIds={recipeIds}
        mealTypes={MENU_COURSES}
        title="Add Recipe to Menu"
      />
      <MenuToGroceryListDialog menuId={menuId} open={groceryOpen} onOpenChange={setGroceryOpen} />
    </Card>
  );
}

export type CourseSectionProps = {
  readonly course: string;
  readonly items: readonly MenuEntry[];
  readonly onDelete: (entryId: MenuItemId) => void;
  readonly onRecipeClick: (recipeId: RecipeId) => void;
};

export function CourseSection({ course, items, onDelete, onRecipeClick }: CourseSectionProps) {
  if (items.length === 0) return null;
  return (
    <section aria-label={course} className="flex flex-col gap-2">
      <h3 className="text-sm font-medium text-muted-foreground">{course}</h3>
      <ul className="flex flex-col gap-2">
        {items.map((entry) => (
          <li key={entry.id}>
            <SwipeActionsRow
              actions={[{ key: "delete", label: "Delete", color: "var(--destructive)", icon: <Trash2 className="size-4" />, onClick: () => onDelete(entry.id) }]}
            >
              <MenuEntryRow entry={entry} onDelete={() => onDelete(entry.id)} onOpen={() => onRecipeClick(entry.recipeId)} />
            </SwipeActionsRow>
          </li>
        ))}
      </ul>
    </section>
  );
}

function MenuEntryRow({ entry, onDelete, onOpen }: { readonly entry: MenuEntry; readonly onDelete: () => void; readonly onOpen: () => void }) {
  return (
    <div data-slot="menu-entry" className="group flex items-center gap-1 rounded-lg bg-muted/40 pr-2">
      <button type="button" onClick={onOpen} className="flex min-w-0 flex-1 items-center gap-3 rounded-lg p-2 text-left focus-visible:ring-[3px] focus-visible:ring-ring/50 focus-visible:outline-none">
        {entry.recipeImage !== undefined ? (
          <img src={entry.recipeImage} alt="" className="size-12 shrink-0 rounded-md object-cover" />
        ) : (
          <span aria-hidden className="size-12 shrink-0 rounded-md bg-muted" />
        )}
        <span className="line-clamp-2 min-w-0 text-sm font-medium">{entry.recipeTitle}</span>
      </button>
      {/* A separate button, so a delete never opens the recipe; touch screens swipe instead. */}
      <Button
        variant="ghost"
        size="icon-sm"
        aria-label="Remove recipe"
        className="shrink-0 opacity-0 group-hover:opacity-100 focus-visible:opacity-100 pointer-coarse:hidden"
        onClick={onDelete}
      >
        <Trash2 />
      </Button>
    </div>
  );
}
