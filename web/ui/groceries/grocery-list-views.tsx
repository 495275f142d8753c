// One grocery list as the phone and the wider layouts show it; each builds the
// list's view model. They are not keyed by list, so the add field's text and
// the chosen aisle stay when another list is selected.
import type { KeyboardEvent } from "react";
import { Plus, ShoppingCart } from "lucide-react";
import type { GroceryListId } from "../../model/schema.ts";
import { Button } from "../foundation/button.tsx";
import { cn } from "../foundation/cn.ts";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../foundation/card.tsx";
import { Input } from "../foundation/input.tsx";
import { ScrollArea } from "../foundation/scroll-area.tsx";
import { Select, SelectTrigger, SelectValue } from "../foundation/select.tsx";
import { Separator } from "../foundation/separator.tsx";
import { AisleGroup, AisleOptions } from "./list-parts.tsx";
import { useGroceryListViewModel, type GroceryListViewModel } from "./view-model.ts";

function AisleGroups({ model }: { readonly model: GroceryListViewModel }) {
  if (model.mergedItems.length === 0) {
    return (
      <div data-slot="grocery-list-empty" className="flex flex-col items-center gap-2 py-12 text-center text-muted-foreground">
        <ShoppingCart className="size-10 opacity-50" />
        <p className="font-medium">No items yet</p>
        <p className="text-sm">Add items manually or from your recipes</p>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-3 pb-4">
      {model.sortedAisles.map((aisle) => (
        <AisleGroup
          key={aisle}
          aisle={aisle}
          items={model.itemsByAisle.get(aisle) ?? []}
          toggleMergedItem={model.toggleMergedItem}
          deleteMergedItem={model.deleteMergedItem}
          changeItemAisle={model.handleChangeItemAisle}
          renameItem={model.handleRenameItem}
        />
      ))}
    </div>
  );
}

function AddField({ model, className }: { readonly model: GroceryListViewModel; readonly className?: string }) {
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    model.handleAddItem();
  };
  return (
    <Input
      className={cn("min-w-0 flex-1", className)}
      placeholder="Add an item..."
      value={model.newItem}
      onChange={(event) => model.setNewItem(event.target.value)}
      onKeyDown={onKeyDown}
    />
  );
}

export function MobileGroceryList({ listId }: { readonly listId: GroceryListId }) {
  const model = useGroceryListViewModel(listId);
  const share = model.totalItems === 0 ? 0 : (model.checkedItems / model.totalItems) * 100;
  return (
    <div data-slot="mobile-grocery-list" className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="flex items-center gap-3">
        <div className="h-[6px] flex-1 overflow-hidden rounded-full bg-muted">
          <div data-slot="grocery-progress" className="h-full bg-primary transition-[width] duration-300" style={{ width: `${share}%` }} />
        </div>
        <span data-slot="grocery-progress-text" className="text-sm text-muted-foreground tabular-nums">
          {model.checkedItems}/{model.totalItems}
        </span>
      </div>
      <div className="flex gap-2">
        <AddField model={model} className="h-10" />
        <Button size="icon" className="size-10" aria-label="Add item" onClick={model.handleAddItem}>
          <Plus />
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <AisleGroups model={model} />
      </div>
    </div>
  );
}

export function DesktopGroceryList({ listId }: { readonly listId: GroceryListId }) {
  const model = useGroceryListViewModel(listId);
  return (
    <Card data-slot="desktop-grocery-list" className="flex h-full min-h-0 flex-col">
      <CardHeader>
        <CardTitle className="font-serif text-2xl">{model.list.name}</CardTitle>
        <CardDescription>
          {model.checkedItems} of {model.totalItems} items checked
        </CardDescription>
      </CardHeader>
      <CardContent className="flex min-h-0 flex-1 flex-col gap-4">
        <div className="flex flex-wrap gap-2 sm:flex-nowrap">
          <AddField model={model} />
          <Select value={model.selectedAisle ?? ""} onValueChange={model.setSelectedAisle}>
            <SelectTrigger className="w-48" aria-label="Aisle for new items">
              <SelectValue placeholder="Auto-detect" />
            </SelectTrigger>
            <AisleOptions />
          </Select>
          <Button size="icon" aria-label="Add item" onClick={model.handleAddItem}>
            <Plus />
          </Button>
        </div>
        <Separator />
        <ScrollArea className="min-h-0 flex-1 pr-3">
          <AisleGroups model={model} />
        </ScrollArea>
      </CardContent>
    </Card>
  );
}
