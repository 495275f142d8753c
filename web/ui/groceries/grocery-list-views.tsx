// One grocery list as the phone and the wider layouts show it; each builds the
// list's view model. They are not keyed by list, so the add field's text and
// the chosen aisle stay when another list is selected.
import { memo, useCallback, useMemo, useState, type KeyboardEvent } from "react";
import { Virtuoso } from "react-virtuoso";
import { Plus, ShoppingCart } from "lucide-react";
import type { GroceryListId } from "../../model/schema.ts";
import { Button } from "../foundation/button.tsx";
import { cn } from "../foundation/cn.ts";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../foundation/card.tsx";
import { Input } from "../foundation/input.tsx";
import { ScrollArea } from "../foundation/scroll-area.tsx";
import { Select, SelectTrigger, SelectValue } from "../foundation/select.tsx";
import { Separator } from "../foundation/separator.tsx";
import { AisleHeader, AisleOptions, GroceryLine, type LineActions } from "./list-parts.tsx";
import { listEntries, useGroceryListViewModel, type GroceryListViewModel } from "./view-model.ts";

// Rows beyond the viewport mounted ahead, so a scroll shows no blank.
const LIST_OVERSCAN_PX = 600;
// About one line's row: with a guess the virtual list mounts a viewport's rows in
// its first pass, instead of mounting one row to measure before the others.
const LINE_HEIGHT_GUESS_PX = 49;

// The entries the window holds below the list's top, mounted with the list
// itself: the first frame shows the lines, rather than a frame without them and
// a second one after the virtual list has measured its viewport. The top is read
// once, before the lines are there, so that reading it lays out little.
const entriesInView = (scrollParent: HTMLElement): number =>
  Math.ceil((window.innerHeight - Math.max(0, scrollParent.getBoundingClientRect().top)) / LINE_HEIGHT_GUESS_PX);

function AisleGroups({ model, scrollParent }: { readonly model: GroceryListViewModel; readonly scrollParent: HTMLElement | null }) {
  const [closed, setClosed] = useState<ReadonlySet<string>>(() => new Set());
  const [sourcesShown, setSourcesShown] = useState<ReadonlySet<string>>(() => new Set());
  const entries = useMemo(() => listEntries(model, closed), [model.itemsByAisle, model.sortedAisles, closed]);
  const inView = useMemo(() => (scrollParent === null ? 0 : entriesInView(scrollParent)), [scrollParent]);
  const onOpenChange = useCallback((aisle: string, open: boolean) => setClosed((now) => toggled(now, aisle, !open)), []);
  const { toggleMergedItem, deleteMergedItem, handleChangeItemAisle, handleRenameItem } = model;
  const actions = useMemo<LineActions>(
    () => ({
      toggleMergedItem,
      deleteMergedItem,
      changeItemAisle: handleChangeItemAisle,
      renameItem: handleRenameItem,
      sourcesOpen: (line) => sourcesShown.has(line.normalizedItem),
      setSourcesOpen: (line, open) => setSourcesShown((now) => toggled(now, line.normalizedItem, open)),
    }),
    [toggleMergedItem, deleteMergedItem, handleChangeItemAisle, handleRenameItem, sourcesShown],
  );
  if (model.mergedItems.length === 0) {
    return (
      <div data-slot="grocery-list-empty" className="flex flex-col items-center gap-2 py-12 text-center text-muted-foreground">
        <ShoppingCart className="size-10 opacity-50" />
        <p className="font-medium">No items yet</p>
        <p className="text-sm">Add items manually or from your recipes</p>
      </div>
    );
  }
  if (scrollParent === null) return null;
  return (
    <Virtuoso
      data-slot="grocery-aisles"
      customScrollParent={scrollParent}
      data={entries}
      increaseViewportBy={LIST_OVERSCAN_PX}
      defaultItemHeight={LINE_HEIGHT_GUESS_PX}
      initialItemCount={Math.min(entries.length, inView)}
      computeItemKey={(_, entry) => (entry.kind === "aisle" ? `aisle:${entry.aisle}` : `line:${entry.line.normalizedItem}`)}
      components={{ Footer: ListEnd }}
      itemContent={(index, entry) =>
        entry.kind === "aisle" ? (
          // Space above every group but the first, as padding: margins would escape the measured item.
          <div className={cn(index > 0 && "pt-3")}>
            <AisleHeader aisle={entry.aisle} checked={entry.checked} count={entry.count} open={entry.open} onOpenChange={onOpenChange} />
          </div>
        ) : (
          <GroceryLine line={entry.line} aisle={entry.aisle} index={entry.index} count={entry.count} actions={actions} />
        )
      }
    />
  );
}

const ListEnd = () => <div className="h-4" />;

/** The set with `key` in it or not. */
function toggled(set: ReadonlySet<string>, key: string, present: boolean): ReadonlySet<string> {
  if (set.has(key) === present) return set;
  const next = new Set(set);
  if (present) next.add(key);
  else next.delete(key);
  return next;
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
  const [scrollParent, setScrollParent] = useState<HTMLDivElement | null>(null);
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
      <div ref={setScrollParent} className="min-h-0 flex-1 overflow-y-auto">
        <AisleGroups model={model} scrollParent={scrollParent} />
      </div>
    </div>
  );
}

// Memoised: its closed menu still renders every aisle's option, which a checked
// line or a typed letter need not redo. The options stay mounted while it is
// closed: with them mounted only while open, a browser test once found the
// page's buttons gone from the accessibility tree after an aisle was chosen.
const NewItemAisle = memo(function NewItemAisle({ aisle, onChange }: { readonly aisle: string | null; readonly onChange: (aisle: string) => void }) {
  return (
    <Select value={aisle ?? ""} onValueChange={onChange}>
      <SelectTrigger className="w-48" aria-label="Aisle for new items">
        <SelectValue placeholder="Auto-detect" />
      </SelectTrigger>
      <AisleOptions />
    </Select>
  );
});

export function DesktopGroceryList({ listId }: { readonly listId: GroceryListId }) {
  const model = useGroceryListViewModel(listId);
  const [scrollParent, setScrollParent] = useState<HTMLDivElement | null>(null);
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
          <NewItemAisle aisle={model.selectedAisle} onChange={model.setSelectedAisle} />
          <Button size="icon" aria-label="Add item" onClick={model.handleAddItem}>
            <Plus />
          </Button>
        </div>
        <Separator />
        <ScrollArea className="min-h-0 flex-1 pr-3" viewportRef={setScrollParent}>
          <AisleGroups model={model} scrollParent={scrollParent} />
        </ScrollArea>
      </CardContent>
    </Card>
  );
}
