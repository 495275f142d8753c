// Sends every ingredient line of one recipe to a grocery list: an existing list
// in one click, or a new one named in place. Parsing, skipping and aisles are
// the add operation's work; the lines go as they are.
import { Suspense, useState, type KeyboardEvent } from "react";
import { Plus, ShoppingCart } from "lucide-react";
import { Button } from "../foundation/button.tsx";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../foundation/dialog.tsx";
import { Input } from "../foundation/input.tsx";
import { Separator } from "../foundation/separator.tsx";
import type { RecipeId } from "../../model/schema.ts";
import { useAddRecipeToGroceryList, useCreateGroceryList, useGroceryLists, type GroceryLine } from "./grocery-data.ts";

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
  const { open, onOpenChange, recipeName, ingredients } = props;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="grid gap-4 sm:max-w-[28rem]">
        <DialogHeader>
          <DialogTitle className="font-serif">Add to Grocery List</DialogTitle>
          <DialogDescription>{addToGroceryListDescription(ingredients.length, recipeName)}</DialogDescription>
        </DialogHeader>
        {/* Only the lists wait for their rows; the rest of the dialog shows at once. */}
        <Suspense fallback={null}>
          <ListChoices {...props} />
        </Suspense>
      </DialogContent>
    </Dialog>
  );
}

function ListChoices({ onOpenChange, recipeId, recipeName, ingredients }: AddToGroceryListDialogProps) {
  const lists = useGroceryLists();
  const createList = useCreateGroceryList();
  const addRecipe = useAddRecipeToGroceryList();
  const [name, setName] = useState("");
  const trimmed = name.trim();

  const addTo = (listId: string) => {
    addRecipe(listId, recipeId, recipeName, ingredients);
    onOpenChange(false);
  };
  const create = () => {
    if (trimmed === "") return;
    // A refused name raises before anything is written; the field keeps its text.
    addTo(createList(trimmed));
    setName("");
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    create();
  };

  return (
    <div className="flex flex-col gap-4">
      {lists.length > 0 && (
        <div className="flex flex-col gap-2">
          <p className="text-sm text-muted-foreground">Select a list</p>
          <div data-slot="grocery-list-choices" className="grid max-h-[12rem] grid-cols-1 gap-[0.5rem] overflow-y-auto">
            {lists.map((list) => (
              <Button key={list.id} variant="outline" className="w-full justify-start" onClick={() => addTo(list.id)}>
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
