// Stand-in for the schedule dialog until it is built: names the recipe.
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../foundation/dialog.tsx";
import type { RecipeId } from "../../model/schema.ts";

export type ScheduleMealDialogProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly recipeId: RecipeId;
  readonly recipeName: string;
};

export function ScheduleMealDialog({ open, onOpenChange, recipeName }: ScheduleMealDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Schedule on Meal Plan</DialogTitle>
          <DialogDescription>{`Add \u201c${recipeName}\u201d to your meal plan`}</DialogDescription>
        </DialogHeader>
      </DialogContent>
    </Dialog>
  );
}
