// Stand-in for the grocery dialog until it is built: names what it would add.
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../foundation/dialog.tsx";
import type { RecipeId } from "../../model/schema.ts";

export type AddToGroceryListDialogProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly recipeId: RecipeId;
  readonly recipeName: string;
  readonly ingredients: readonly { readonly item: string }[];
};

export function AddToGroceryListDialog({ open, onOpenChange, recipeName, ingredients }: AddToGroceryListDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Add to Grocery List</DialogTitle>
          <DialogDescription>{`Add ${ingredients.length} ingredients from "${recipeName}" to a grocery list`}</DialogDescription>
        </DialogHeader>
      </DialogContent>
    </Dialog>
  );
}
