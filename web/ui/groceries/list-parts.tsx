// The pieces of a shown grocery list: tabs, aisle groups, merged lines and the
// loading placeholder.
import { memo, useId, useRef, useState, type KeyboardEvent } from "react";
import { CheckIcon, ChevronDown, ChevronRight } from "lucide-react";
import { NonEmptyString1000 } from "../../store/core/index.ts";
import { DEFAULT_AISLES, type GroceryItemId, type GroceryListId } from "../../model/schema.ts";
import { Badge } from "../foundation/badge.tsx";
import { Button } from "../foundation/button.tsx";
import { Card, CardContent, CardHeader } from "../foundation/card.tsx";
import { checkboxClassName } from "../foundation/checkbox.tsx";
import { cn } from "../foundation/cn.ts";
import { Input } from "../foundation/input.tsx";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../foundation/select.tsx";
import { Skeleton } from "../foundation/skeleton.tsx";
import { SwipeActionsRow } from "../foundation/swipe-actions-row.tsx";
import { toast } from "../foundation/toast.tsx";
import { AisleMoveIcon, TrashIcon } from "./line-icons.tsx";
import { invalidGroceryItemMessage, type GroceryListSummary, type MergedGroceryItem } from "./types.ts";

// Shown while the row is hovered, and always where nothing hovers.
export const revealOnHover = "opacity-0 group-hover:opacity-100 focus-visible:opacity-100 [@media(hover:none)]:opacity-100";

/** The default aisles, in their order, as a select's entries. */
export function AisleOptions() {
  return (
    <SelectContent>
      {DEFAULT_AISLES.map((aisle) => (
        <SelectItem key={aisle.name} value={aisle.name}>
          {aisle.name}
        </SelectItem>
      ))}
    </SelectContent>
  );
}

export type GroceryListTabsProps = {
  readonly lists: readonly GroceryListSummary[];
  readonly selectedId: GroceryListId | null;
  readonly onSelect: (listId: GroceryListId) => void;
};

export function GroceryListTabs({ lists, selectedId, onSelect }: GroceryListTabsProps) {
  return (
    <div role="tablist" data-slot="grocery-list-tabs" className="-mx-4 flex shrink-0 gap-4 overflow-x-auto border-b px-4">
      {lists.map((list) => {
        const selected = list.id === selectedId;
        return (
          <button
            key={list.id}
            type="button"
            role="tab"
            aria-selected={selected}
            onClick={() => onSelect(list.id)}
            className={cn(
              "shrink-0 whitespace-nowrap border-b-2 pt-1 pb-2 text-sm font-medium transition-colors",
              selected ? "border-primary text-foreground" : "border-transparent text-muted-foreground",
            )}
          >
            {list.name}
          </button>
        );
      })}
    </div>
  );
}

/** What a line's row does; one set for the whole list, so rows can be memoised. */
export type LineActions = {
  readonly toggleMergedItem: (ids: readonly GroceryItemId[], checked: boolean) => void;
  readonly deleteMergedItem: (ids: readonly GroceryItemId[]) => void;
  readonly changeItemAisle: (line: MergedGroceryItem, aisle: string) => void;
  readonly renameItem: (line: MergedGroceryItem, text: string) => void;
  /** Whether a line's "From n recipes" is open: kept by the list, as rows come and go while scrolling. */
  readonly sourcesOpen: (line: MergedGroceryItem) => boolean;
  readonly setSourcesOpen: (line: MergedGroceryItem, open: boolean) => void;
};

/** Corners and borders of a row by its place in the group: only the group's outer corners are rounded. */
export function rowCorners(index: number, count: number): string {
  const edges = index === 0 ? "border" : "border-x border-b";
  if (count === 1) return `${edges} rounded-lg`;
  if (index === 0) return `${edges} rounded-t-lg rounded-b-none`;
  if (index === count - 1) return `${edges} rounded-t-none rounded-b-lg`;
  return `${edges} rounded-none`;
}

const sourceIds = (line: MergedGroceryItem) => line.sources.map((source) => source.id);

export type AisleHeaderProps = {
  readonly aisle: string;
  readonly checked: number;
  readonly count: number;
  readonly open: boolean;
  readonly onOpenChange: (aisle: string, open: boolean) => void;
};

/** An aisle's header: opens and closes the aisle's lines, with its badge and checked/lines count. */
export const AisleHeader = memo(function AisleHeader({ aisle, checked, count, open, onOpenChange }: AisleHeaderProps) {
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div data-aisle={aisle} data-state={open ? "open" : "closed"}>
      <button type="button" aria-expanded={open} className="flex w-full items-center gap-2 py-2 text-left" onClick={() => onOpenChange(aisle, !open)}>
        <Chevron className="size-4 text-muted-foreground" />
        <Badge variant={checked === count ? "secondary" : "default"}>{aisle}</Badge>
        <span className="text-sm text-muted-foreground tabular-nums">
          {checked}/{count}
        </span>
      </button>
    </div>
  );
});

type GroceryLineProps = { readonly line: MergedGroceryItem; readonly aisle: string; readonly index: number; readonly count: number; readonly actions: LineActions };

// Memoised: a change to one line (checking it, say) renders that line's row alone.
export const GroceryLine = memo(function GroceryLine({ line, aisle, index, count, actions }: GroceryLineProps) {
  const { toggleMergedItem, deleteMergedItem, changeItemAisle, renameItem } = actions;
  return (
    <div data-in-aisle={aisle} className="pl-4">
      <SwipeActionsRow
        className={rowCorners(index, count)}
        actions={[
          {
            key: "delete",
            label: "Delete",
            color: "var(--destructive)",
            icon: <TrashIcon className="size-4" />,
            onClick: () => deleteMergedItem(sourceIds(line)),
          },
        ]}
      >
        <MergedGroceryItemRow
          item={line}
          onToggle={(isChecked) => toggleMergedItem(sourceIds(line), isChecked)}
          onDelete={() => deleteMergedItem(sourceIds(line))}
          onChangeAisle={(name) => changeItemAisle(line, name)}
          onRename={(text) => renameItem(line, text)}
          sourcesOpen={actions.sourcesOpen(line)}
          onSourcesOpenChange={(open) => actions.setSourcesOpen(line, open)}
        />
      </SwipeActionsRow>
    </div>
  );
});

export type MergedGroceryItemRowProps = {
  readonly item: MergedGroceryItem;
  readonly onToggle: (checked: boolean) => void;
  readonly onDelete: () => void;
  readonly onChangeAisle: (aisle: string) => void;
  readonly onRename: (text: string) => void;
  readonly sourcesOpen: boolean;
  readonly onSourcesOpenChange: (open: boolean) => void;
};

// A list mounts many lines at once: a line's box and its "From n recipes" are
// plain elements, without the kit's primitives' per-mount style and size reads.
const lineCheckboxClassName = `${checkboxClassName} m-0 appearance-none`;

/** A native check box in the kit's look, its state also in data-state as the kit's box has it. */
function LineCheckbox({ checked, label, onChange }: { readonly checked: boolean; readonly label: string; readonly onChange: (checked: boolean) => void }) {
  return (
    <span className="relative inline-flex size-4 shrink-0">
      <input
        type="checkbox"
        data-slot="checkbox"
        data-state={checked ? "checked" : "unchecked"}
        aria-label={label}
        className={lineCheckboxClassName}
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      {checked && <CheckIcon aria-hidden className="pointer-events-none absolute inset-0 m-auto size-3.5 text-primary-foreground" />}
    </span>
  );
}

type RecipeSourcesProps = {
  readonly count: number;
  readonly sources: MergedGroceryItem["sources"];
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
};

/** "From n recipes", opening to the recipes and their amounts; the list is only mounted while open. */
function RecipeSources({ count, sources, open, onOpenChange }: RecipeSourcesProps) {
  const id = useId();
  const state = open ? "open" : "closed";
  return (
    <div data-slot="collapsible" data-state={state} className="pl-7">
      <button
        type="button"
        data-slot="collapsible-trigger"
        data-state={state}
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        className="text-xs text-muted-foreground hover:text-foreground"
        onClick={() => onOpenChange(!open)}
      >
        From {count} recipes
      </button>
      {open && (
        <div id={id} data-slot="collapsible-content" data-state={state} className="flex flex-col pt-1 text-xs text-muted-foreground">
          {sources.map((source) => (
            <span key={source.id}>
              {source.recipeName}
              {source.quantity !== null && source.quantity !== "" ? ` (${source.quantity})` : ""}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

export function MergedGroceryItemRow({ item, onToggle, onDelete, onChangeAisle, onRename, sourcesOpen, onSourcesOpenChange }: MergedGroceryItemRowProps) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(item.displayName);
  const [choosingAisle, setChoosingAisle] = useState(false);
  // Enter or Escape ends the edit; the blur of the field going away must not save again.
  const ended = useRef(false);
  const fromRecipes = item.sources.filter((source) => source.recipeName !== null && source.recipeName !== "");
  // A recipe sent twice brings its rows twice; it is still one recipe.
  const recipeCount = new Set(fromRecipes.map((source) => source.recipeId ?? source.recipeName)).size;

  const startEditing = () => {
    ended.current = false;
    setText(item.displayName);
    setEditing(true);
  };
  const save = () => {
    if (ended.current) return;
    const trimmed = text.trim();
    if (trimmed !== "" && trimmed !== item.displayName) {
      // The store would refuse it and the text would be lost; the field keeps it instead.
      if (!NonEmptyString1000.is(trimmed)) {
        toast.error(invalidGroceryItemMessage);
        return;
      }
      onRename(trimmed);
    }
    ended.current = true;
    setEditing(false);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      ended.current = true;
      setText(item.displayName);
      setEditing(false);
    }
  };

  return (
    <div data-slot="grocery-line" data-line={item.normalizedItem} className="group flex flex-col px-3 py-2">
      <div className="flex min-h-8 items-center gap-3">
        <LineCheckbox checked={item.isChecked} label={item.displayName} onChange={onToggle} />
        <div className="flex min-w-0 flex-1 items-baseline gap-1.5">
          {editing ? (
            <Input
              autoFocus
              aria-label="Item name"
              className="h-7 px-2 text-sm"
              value={text}
              onChange={(event) => setText(event.target.value)}
              onKeyDown={onKeyDown}
              onBlur={save}
            />
          ) : (
            <button
              type="button"
              data-slot="grocery-line-name"
              className={cn("min-w-0 truncate text-left text-sm", item.isChecked && "text-muted-foreground line-through")}
              onClick={startEditing}
            >
              {item.displayName}
            </button>
          )}
          {!editing && item.totalQuantity !== "" && (
            <span data-slot="grocery-line-quantity" className="shrink-0 text-sm text-muted-foreground">
              ({item.totalQuantity})
            </span>
          )}
        </div>
        {choosingAisle ? (
          <Select
            defaultOpen
            value={item.aisle}
            onValueChange={(aisle) => {
              onChangeAisle(aisle);
              setChoosingAisle(false);
            }}
            onOpenChange={(open) => {
              if (!open) setChoosingAisle(false);
            }}
          >
            <SelectTrigger className="h-8 w-[9rem]" aria-label="Aisle">
              <SelectValue />
            </SelectTrigger>
            <AisleOptions />
          </Select>
        ) : (
          <Button
            variant="ghost"
            size="icon-sm"
            title="Change aisle"
            aria-label="Change aisle"
            className={revealOnHover}
            onClick={() => setChoosingAisle(true)}
          >
            <AisleMoveIcon />
          </Button>
        )}
        <Button variant="ghost" size="icon-sm" aria-label="Delete item" className={revealOnHover} onClick={onDelete}>
          <TrashIcon />
        </Button>
      </div>
      {recipeCount > 1 && <RecipeSources count={recipeCount} sources={fromRecipes} open={sourcesOpen} onOpenChange={onSourcesOpenChange} />}
    </div>
  );
}

export function GroceryListSkeleton() {
  return (
    <Card data-slot="grocery-list-skeleton" className="h-full">
      <CardHeader>
        <Skeleton className="h-6 w-32" />
        <Skeleton className="h-4 w-24" />
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <div className="flex gap-2">
          <Skeleton className="h-10 flex-1" />
          <Skeleton className="h-10 w-40" />
          <Skeleton className="h-10 w-10" />
        </div>
        <Skeleton className="h-px w-full" />
        {[0, 1, 2].map((group) => (
          <div key={group} className="flex flex-col gap-2">
            <Skeleton className="h-6 w-24" />
            <Skeleton className="h-10 w-full" />
            <Skeleton className="h-10 w-full" />
          </div>
        ))}
      </CardContent>
    </Card>
  );
}
