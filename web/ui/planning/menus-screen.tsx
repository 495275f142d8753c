// The menus screen: the user's menus as cards and one menu's dishes by course,
// in a bottom sheet on phones and beside the cards elsewhere. Nothing is
// selected until the user picks a card; a new menu is not selected either.
import { Suspense, useState, type KeyboardEvent, type ReactNode } from "react";
import { Columns3 } from "lucide-react";
import {
  Badge,
  Button,
  Card,
  CardContent,
  CardHeader,
  CreateDialog,
  ErrorBoundary,
  Input,
  Label,
  ScrollArea,
  Sheet,
  SheetContent,
  SheetTitle,
  Skeleton,
  cn,
  useDeviceClass,
} from "../foundation/index.ts";
import type { MenuId } from "../../model/schema.ts";
import { MenuDetails } from "./menu-details.tsx";
import { recipeCountText, useCreateMenu, useMenus, type MenuSummary } from "./menu-data.ts";

export function MenusScreen() {
  const mobile = useDeviceClass() === "mobile";
  return (
    <ErrorBoundary level="page">
      <Menus mobile={mobile} />
    </ErrorBoundary>
  );
}

function EmptyState({ title, hint }: { readonly title: string; readonly hint: string }) {
  return (
    <div data-slot="menus-empty" className="flex flex-1 flex-col items-center justify-center gap-2 py-12 text-center text-muted-foreground">
      <Columns3 aria-hidden className="size-12 opacity-50" />
      <p className="font-medium">{title}</p>
      <p className="text-sm">{hint}</p>
    </div>
  );
}

function MenuCards({ menus, selectedId, onSelect }: { readonly menus: readonly MenuSummary[]; readonly selectedId: MenuId | null; readonly onSelect: (id: MenuId) => void }) {
  if (menus.length === 0) return <EmptyState title="No menus yet" hint="Create a menu for your next dinner party" />;
  return (
    <div data-slot="menu-cards" className="flex flex-col gap-3 p-0.5">
      {menus.map((menu) => (
        <MenuCard key={menu.id} menu={menu} isSelected={menu.id === selectedId} onSelect={() => onSelect(menu.id)} />
      ))}
    </div>
  );
}

function Menus({ mobile }: { readonly mobile: boolean }) {
  const menus = useMenus();
  const [selectedId, setSelectedId] = useState<MenuId | null>(null);
  // A menu deleted elsewhere drops out of the selection.
  const selected = menus.find((menu) => menu.id === selectedId) ?? null;
  const clear = () => setSelectedId(null);
  const details = (menuId: MenuId) => (
    <Suspense fallback={<MenuCardSkeleton />}>
      <MenuDetails key={menuId} menuId={menuId} onClose={clear} />
    </Suspense>
  );

  if (mobile) {
    return (
      <div data-screen="Menus" data-layout="mobile" className="flex h-full min-h-0 flex-col gap-3 px-4 pt-[calc(0.75rem+var(--safe-top))] pb-4">
        <header className="flex items-center justify-between gap-2">
          <h1 className="font-serif text-2xl font-bold">Menus</h1>
          <NewMenuDialog />
        </header>
        <ScrollArea className="min-h-0 flex-1">
          <MenuCards menus={menus} selectedId={selected?.id ?? null} onSelect={setSelectedId} />
        </ScrollArea>
        <Sheet open={selected !== null} onOpenChange={(open) => !open && clear()}>
          <SheetContent side="bottom" showCloseButton={false} className="h-[85vh] gap-0 rounded-t-2xl pb-[env(safe-area-inset-bottom)]">
            <div aria-hidden className="mx-auto mt-3 mb-2 h-1.5 w-12 shrink-0 rounded-full bg-muted-foreground/30" />
            <SheetTitle className="sr-only">Menu Details</SheetTitle>
            <div className="flex min-h-0 flex-1 flex-col px-3 pb-3">{selected !== null && details(selected.id)}</div>
          </SheetContent>
        </Sheet>
      </div>
    );
  }

  return (
    <div data-screen="Menus" data-layout="desktop" className="flex h-full min-h-0">
      <aside className="flex w-[18rem] shrink-0 flex-col gap-4 border-r bg-sidebar p-4 pt-[calc(1rem+var(--safe-top))]">
        <div className="flex items-center justify-between gap-2">
          <h2 className="font-serif text-base font-semibold">Menus</h2>
          <NewMenuDialog />
        </div>
        <ScrollArea className="h-[calc(100vh-12rem)]">
          <MenuCards menus={menus} selectedId={selected?.id ?? null} onSelect={setSelectedId} />
        </ScrollArea>
      </aside>
      <section className="flex min-w-0 flex-1 flex-col p-4 pt-[calc(1rem+var(--safe-top))]">
        {selected !== null ? details(selected.id) : <EmptyState title="Select a menu to view" hint="or create a new one" />}
      </section>
    </div>
  );
}

export type MenuCardProps = { readonly menu: MenuSummary; readonly isSelected: boolean; readonly onSelect: () => void };

export function MenuCard({ menu, isSelected, onSelect }: MenuCardProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onSelect();
  };
  return (
    <Card
      role="button"
      tabIndex={0}
      aria-pressed={isSelected}
      aria-label={menu.name}
      data-slot="menu-card"
      onClick={onSelect}
      onKeyDown={onKeyDown}
      className={cn(
        "cursor-pointer gap-0 py-0 transition-[box-shadow,transform] hover:shadow-md active:scale-[0.98] focus-visible:ring-[3px] focus-visible:ring-ring/50 focus-visible:outline-none",
        isSelected && "ring-2 ring-primary focus-visible:ring-2 focus-visible:ring-primary",
      )}
    >
      <CardContent className="flex flex-col gap-2 p-4">
        <p className="truncate font-serif font-semibold">{menu.name}</p>
        <div className="flex min-w-0 items-center gap-2">
          {menu.occasion !== null && (
            <Badge variant="secondary" className="max-w-[60%] truncate">
              {menu.occasion}
            </Badge>
          )}
          <span className="text-sm text-muted-foreground">{recipeCountText(menu.itemCount)}</span>
        </div>
      </CardContent>
    </Card>
  );
}

export function MenuCardSkeleton() {
  return (
    <Card data-slot="menu-card-skeleton" className="h-full">
      <CardHeader>
        <Skeleton className="h-6 w-32" />
        <Skeleton className="h-4 w-24" />
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        {[0, 1, 2].map((group) => (
          <div key={group} className="flex flex-col gap-2">
            <Skeleton className="h-4 w-20" />
            <Skeleton className="h-16 w-full" />
          </div>
        ))}
      </CardContent>
    </Card>
  );
}

function Field({ id, label, children }: { readonly id: string; readonly label: string; readonly children: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{label}</Label>
      {children}
    </div>
  );
}

export function NewMenuDialog() {
  const createMenu = useCreateMenu();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [occasion, setOccasion] = useState("");
  const trimmed = name.trim();
  const create = () => {
    if (trimmed === "") return;
    const kind = occasion.trim();
    // A refused name raises here: the dialog stays open with its fields.
    createMenu(trimmed, kind === "" ? undefined : kind);
    setName("");
    setOccasion("");
    setOpen(false);
  };
  return (
    <CreateDialog open={open} onOpenChange={setOpen} label="New Menu" title="Create New Menu">
      <Field id="new-menu-name" label="Menu Name">
        <Input id="new-menu-name" placeholder="e.g., Thanksgiving Dinner 2024" value={name} onChange={(event) => setName(event.target.value)} />
      </Field>
      <Field id="new-menu-occasion" label="Occasion (optional)">
        <Input id="new-menu-occasion" placeholder="e.g., Holiday, Dinner Party, BBQ" value={occasion} onChange={(event) => setOccasion(event.target.value)} />
      </Field>
      <Button className="w-full" disabled={trimmed === ""} onClick={create}>
        Create Menu
      </Button>
    </CreateDialog>
  );
}
