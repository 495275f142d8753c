// Sends recipes' ingredient lines to a grocery list: an existing list in one
// click, or a new one named in place. The one-recipe dialog and the dialogs of
// several recipes (a month of meals, a menu) share the frame and the chooser.
// Parsing, skipping and aisles are the add operation's work; the lines go as they are.
import { Suspense, useState, type KeyboardEvent, type ReactNode } from "react";
import { Plus, ShoppingCart } from "lucide-react";
import { Button } from "../foundation/button.tsx";
import { cn } from "../foundation/cn.ts";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../foundation/dialog.tsx";
import { Input } from "../foundation/input.tsx";
import { Separator } from "../foundation/separator.tsx";
import type { RecipeId } from "../../model/schema.ts";
import {
  useAddRecipeToGroceryList,
  useAddRecipesToGroceryList,
  useCreateGroceryList,
  useGroceryLists,
  type GroceryLine,
  type GroceryRecipeWithLines,
} from "./grocery-data.ts";

export type AddToGroceryListDialogProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly recipeId: RecipeId;
  readonly recipeName: string;
  readonly ingredients: readonly GroceryLine[];
};

export const addToGroceryListDescription = (count: number, recipeName: string): string =>
  `Add ${count} ingredients from "${recipeName}" to a grocery list`;

export function AddToGroceryListDialog(props: AddToGroceryListDialogProps) {
  return (
    <GroceryListDialogFrame open={props.open} onOpenChange={props.onOpenChange}>
      <GroceryDialogHeader description={addToGroceryListDescription(props.ingredients.length, props.recipeName)} />
      {/* Only the lists and aisles wait for their rows; the rest of the dialog shows at once. */}
      <Suspense fallback={null}>
        <OneRecipeChooser {...props} />
      </Suspense>
    </GroceryListDialogFrame>
  );
}

function OneRecipeChooser({ onOpenChange, recipeId, recipeName, ingredients }: AddToGroceryListDialogProps) {
  const addRecipe = useAddRecipeToGroceryList();
  return (
    <GroceryListChooser
      gridClassName="max-h-[12rem]"
      onChoose={(listId) => {
        addRecipe(listId, recipeId, recipeName, ingredients);
        onOpenChange(false);
      }}
    />
  );
}

export type GroceryListDialogFrameProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  /** May wait for its data: meanwhile the frame shows its title alone. */
  readonly children: ReactNode;
};

export function GroceryListDialogFrame({ open, onOpenChange, children }: GroceryListDialogFrameProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="grid gap-4 sm:max-w-[28rem]">
        <Suspense fallback={<GroceryDialogHeader />}>{children}</Suspense>
      </DialogContent>
    </Dialog>
  );
}

function GroceryDialogHeader({ description }: { readonly description?: string }) {
  return (
    <DialogHeader>
      <DialogTitle className="font-serif">Add to Grocery List</DialogTitle>
      {/* Kept while loading, so the dialog is described from its first frame. */}
      <DialogDescription>{description ?? "\u00a0"}</DialogDescription>
    </DialogHeader>
  );
}

export type RecipesToGroceryListProps = {
  readonly recipes: readonly GroceryRecipeWithLines[];
  readonly description: string;
  /** Called once the lines are sent. */
  readonly onDone: () => void;
  /** Shown between the description and the lists. */
  readonly children?: ReactNode;
};

/** The body of a dialog for several recipes: all of them go to the chosen list in one batch, or none. */
export function RecipesToGroceryList({ recipes, description, onDone, children }: RecipesToGroceryListProps) {
  const addRecipes = useAddRecipesToGroceryList();
  return (
    <>
      <GroceryDialogHeader description={description} />
      {children}
      <GroceryListChooser
        gridClassName="max-h-[8rem]"
        separateLists={children !== undefined}
        onChoose={(listId) => {
          // Raises before any write when a recipe has not fully arrived: the dialog stays open.
          addRecipes(listId, recipes);
          onDone();
        }}
      />
    </>
  );
}

export type GroceryListChooserProps = {
  /** Called with the chosen list, or with a list just created from the field's name. */
  readonly onChoose: (listId: string) => void;
  /** The height limit of the scrolling grid of lists. */
  readonly gridClassName: string;
  /** A separator above the lists too, when there are lists, for content shown before them. */
  readonly separateLists?: boolean;
};

/** The live lists newest first, a separator, and a new list named in place. Waits for the lists. */
export function GroceryListChooser({ onChoose, gridClassName, separateLists = false }: GroceryListChooserProps) {
  const lists = useGroceryLists();
  const createList = useCreateGroceryList();
  const [name, setName] = useState("");
  const trimmed = name.trim();

  const create = () => {
    if (trimmed === "") return;
    // A refused name raises before anything is written; the field keeps its text.
    onChoose(createList(trimmed));
    setName("");
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    create();
  };

  return (
    <div className="flex flex-col gap-4">
      {separateLists && lists.length > 0 && <Separator />}
      {lists.length > 0 && (
        <div className="flex flex-col gap-2">
          <p className="text-sm text-muted-foreground">Select a list</p>
          <div data-slot="grocery-list-choices" className={cn("grid grid-cols-1 gap-[0.5rem] overflow-y-auto", gridClassName)}>
            {lists.map((list) => (
              <Button key={list.id} variant="outline" className="w-full justify-start" onClick={() => onChoose(list.id)}>
                <ShoppingCart />
                <span className="truncate">{list.name}</span>
              </Button>
            ))}
          </div>
        </div>
      )}
      <Separator />
      <div className="flex flex-col gap-2">
        <p className="text-sm text-muted-foreground">Or create a new list</p>
        <div className="flex gap-2">
          <Input placeholder="New list name..." value={name} onChange={(event) => setName(event.target.value)} onKeyDown={onKeyDown} />
          <Button size="icon" aria-label="Create list" disabled={trimmed === ""} onClick={create}>
            <Plus />
          </Button>
        </div>
      </div>
    </div>
  );
}
