// The groceries screen: the user's lists, one shown at a time as merged lines
// by aisle; a column on phones, a side panel and a card on wider windows.
import { Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { Check, EllipsisVertical, Pencil, ShoppingCart, Trash2 } from "lucide-react";
import { Button } from "../foundation/button.tsx";
import { cn } from "../foundation/cn.ts";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../foundation/dropdown-menu.tsx";
import { ErrorBoundary } from "../foundation/error-boundary.tsx";
import { ScrollArea } from "../foundation/scroll-area.tsx";
import { useDeviceClass } from "../foundation/use-device-class.ts";
import {
  useClearCheckedGroceryItems,
  useClearGroceryList,
  useDefaultGroceryList,
  useDeleteGroceryList,
  useGroceryListLoaded,
  useGroceryLists,
} from "./grocery-data.ts";
import { DesktopGroceryList, MobileGroceryList } from "./grocery-list-views.tsx";
import { NewGroceryListDialog, RenameGroceryListDialog } from "./list-dialogs.tsx";
import { GroceryListSkeleton, GroceryListTabs, revealOnHover } from "./list-parts.tsx";
import { useGroceryListSelection } from "./selection.ts";
import type { GroceryListSummary } from "./types.ts";

/** Suspends until the lists are loaded: the route's boundary (the splash at start) waits for them. */
export function GroceriesScreen() {
  const mobile = useDeviceClass() === "mobile";
  return (
    <ErrorBoundary level="page">
      <Groceries mobile={mobile} />
    </ErrorBoundary>
  );
}

type ListActions = {
  readonly rename: () => void;
  readonly clearPurchased: () => void;
  readonly clearAll: () => void;
  readonly remove: () => void;
};

function ListOptionsMenu({ actions, className }: { readonly actions: ListActions; readonly className?: string }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="icon-sm" aria-label="List options" className={cn("data-[state=open]:opacity-100", className)}>
          <EllipsisVertical />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem onSelect={actions.rename}>
          <Pencil />
          Rename list
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={actions.clearPurchased}>
          <Check />
          Clear purchased
        </DropdownMenuItem>
        <DropdownMenuItem className="text-destructive [&_svg]:!text-destructive" onSelect={actions.clearAll}>
          <Trash2 />
          Clear all items
        </DropdownMenuItem>
        <DropdownMenuItem className="text-destructive [&_svg]:!text-destructive" onSelect={actions.remove}>
          <Trash2 />
          Delete list
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function EmptyState({ icon, title, hint }: { readonly icon: ReactNode; readonly title: string; readonly hint?: string }) {
  return (
    <div data-slot="groceries-empty" className="flex flex-1 flex-col items-center justify-center gap-2 py-12 text-center text-muted-foreground">
      {icon}
      <p className="font-medium">{title}</p>
      {hint !== undefined && <p className="text-sm">{hint}</p>}
    </div>
  );
}

const cartIcon = <ShoppingCart className="size-12 opacity-50" />;
const checkIcon = <Check className="size-12 opacity-50" />;

function Groceries({ mobile }: { readonly mobile: boolean }) {
  // Run for its effect: a store without lists gets one while the screen is open.
  useDefaultGroceryList();
  const lists = useGroceryLists();
  const selection = useGroceryListSelection(lists);
  // Until the screen first shows, the route's boundary waits for the list's
  // rows; a list selected later (chosen, or the default one arriving) waits in
  // the list's own boundary, so the shown screen is never taken away.
  const shown = useRef(false);
  useEffect(() => {
    shown.current = true;
  }, []);
  useGroceryListLoaded(shown.current ? null : selection.selectedId);
  const [renaming, setRenaming] = useState(false);
  // Its own state: the selection follows in a transition, after the dialog opens.
  const [renameId, setRenameId] = useState<GroceryListSummary["id"] | null>(null);
  const deleteList = useDeleteGroceryList();
  const clearList = useClearGroceryList();
  const clearChecked = useClearCheckedGroceryItems();
  const selected = lists.find((list) => list.id === selection.selectedId) ?? null;

  const actionsFor = (list: GroceryListSummary): ListActions => ({
    rename: () => {
      selection.select(list.id);
      setRenameId(list.id);
      setRenaming(true);
    },
    clearPurchased: () => void clearChecked(list.id),
    clearAll: () => void clearList(list.id),
    remove: () => {
      deleteList(list.id);
      selection.deleted(list.id);
    },
  });

  const renamed = lists.find((list) => list.id === renameId) ?? null;
  const rename = renamed !== null && (
    <RenameGroceryListDialog listId={renamed.id} currentName={renamed.name} open={renaming} onOpenChange={setRenaming} />
  );

  if (mobile) {
    return (
      <div data-screen="Groceries" data-layout="mobile" className="flex h-full min-h-0 flex-col gap-3 px-4 pt-[calc(0.75rem+var(--safe-top))] pb-4">
        <header className="flex items-center justify-between gap-2">
          <h1 className="font-serif text-2xl font-bold">Groceries</h1>
          <div className="flex items-center gap-1">
            {selected !== null && <ListOptionsMenu actions={actionsFor(selected)} />}
            <NewGroceryListDialog />
          </div>
        </header>
        {lists.length > 1 && <GroceryListTabs lists={lists} selectedId={selection.selectedId} onSelect={selection.select} />}
        {selected !== null ? (
          <Suspense fallback={<GroceryListSkeleton />}>
            <MobileGroceryList listId={selected.id} />
          </Suspense>
        ) : lists.length === 0 ? (
          <EmptyState icon={cartIcon} title="No grocery lists yet" hint="Create a new one to get started" />
        ) : (
          <EmptyState icon={checkIcon} title="Select a grocery list to view" />
        )}
        {rename}
      </div>
    );
  }

  return (
    <div data-screen="Groceries" data-layout="desktop" className="flex h-full min-h-0">
      <aside className="flex w-[16rem] shrink-0 flex-col gap-4 border-r bg-sidebar p-4 pt-[calc(1rem+var(--safe-top))]">
        <div className="flex items-center justify-between gap-2">
          <h2 className="font-serif text-base font-semibold whitespace-nowrap">Grocery Lists</h2>
          <NewGroceryListDialog />
        </div>
        {lists.length === 0 ? (
          <p className="text-sm text-muted-foreground">No grocery lists yet</p>
        ) : (
          <ScrollArea className="h-[calc(100vh-12rem)]">
            <div data-slot="grocery-list-rows" className="flex flex-col gap-1 pr-2">
              {lists.map((list) => (
                <div key={list.id} className="group flex items-center gap-1">
                  <Button
                    variant="ghost"
                    aria-current={list.id === selection.selectedId ? "true" : undefined}
                    className={cn("min-w-0 flex-1 justify-start", list.id === selection.selectedId && "bg-secondary")}
                    onClick={() => selection.select(list.id)}
                  >
                    <span className="truncate">{list.name}</span>
                  </Button>
                  <ListOptionsMenu actions={actionsFor(list)} className={revealOnHover} />
                </div>
              ))}
            </div>
          </ScrollArea>
        )}
      </aside>
      <section className="flex min-w-0 flex-1 flex-col p-4 pt-[calc(1rem+var(--safe-top))]">
        {selected !== null ? (
          <Suspense fallback={<GroceryListSkeleton />}>
            <DesktopGroceryList listId={selected.id} />
          </Suspense>
        ) : (
          <EmptyState icon={checkIcon} title="Select a grocery list to view" hint="or create a new one" />
        )}
      </section>
      {rename}
    </div>
  );
}
