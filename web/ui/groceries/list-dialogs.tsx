// Creating and renaming a grocery list.
import { useState, type KeyboardEvent } from "react";
import { NonEmptyString1000 } from "../../store/core/index.ts";
import type { GroceryListId } from "../../model/schema.ts";
import { Button } from "../foundation/button.tsx";
import { CreateDialog } from "../foundation/create-dialog.tsx";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "../foundation/dialog.tsx";
import { Input } from "../foundation/input.tsx";
import { toast } from "../foundation/toast.tsx";
import { useCreateGroceryList, useUpdateGroceryList } from "./grocery-data.ts";
import { invalidGroceryListNameMessage } from "./types.ts";

const onEnter = (run: () => void) => (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key !== "Enter") return;
  event.preventDefault();
  run();
};

export function NewGroceryListDialog() {
  const createList = useCreateGroceryList();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const create = () => {
    const trimmed = name.trim();
    if (trimmed === "") return;
    // A refused name raises here: the dialog stays open with its text.
    createList(trimmed);
    setName("");
    setOpen(false);
  };
  return (
    <CreateDialog open={open} onOpenChange={setOpen} label="New List" title="Create New Grocery List">
      <Input placeholder="List name..." value={name} onChange={(event) => setName(event.target.value)} onKeyDown={onEnter(create)} />
      <Button className="w-full" onClick={create}>
        Create List
      </Button>
    </CreateDialog>
  );
}

export type RenameGroceryListDialogProps = {
  readonly listId: GroceryListId;
  readonly currentName: string;
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
};

export function RenameGroceryListDialog({ listId, currentName, open, onOpenChange }: RenameGroceryListDialogProps) {
  const updateList = useUpdateGroceryList(listId);
  const [name, setName] = useState(currentName);
  // Refilled with the list's name each time the dialog opens.
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setName(currentName);
  }
  const save = () => {
    const trimmed = name.trim();
    if (trimmed !== "" && trimmed !== currentName) {
      // The store would refuse it without a word, and the dialog would seem to have saved.
      if (!NonEmptyString1000.is(trimmed)) {
        toast.error(invalidGroceryListNameMessage);
        return;
      }
      updateList({ name: trimmed });
    }
    onOpenChange(false);
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="grid gap-4">
        <DialogHeader>
          <DialogTitle className="font-serif">Rename Grocery List</DialogTitle>
        </DialogHeader>
        <Input autoFocus placeholder="List name..." value={name} onChange={(event) => setName(event.target.value)} onKeyDown={onEnter(save)} />
        <Button className="w-full" onClick={save}>
          Rename
        </Button>
      </DialogContent>
    </Dialog>
  );
}
