// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render } from "@testing-library/react";
import type { ReactElement } from "react";
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogTitle,
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Checkbox,
  Command,
  CommandInput,
  CommandList,
  Dialog,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  Input,
  Label,
  Popover,
  PopoverContent,
  ScrollArea,
  Separator,
  Sheet,
  SheetContent,
  SheetTitle,
  SidebarMenuButton,
  SidebarProvider,
  Skeleton,
  Toggle,
  ToggleGroup,
  ToggleGroupItem,
} from "./index.ts";

beforeAll(() => {
  // Stand-ins for the layout interfaces jsdom lacks; the primitives only subscribe to them.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  Element.prototype.scrollIntoView ??= vi.fn();
});
afterEach(cleanup);

type Row = {
  part: string;
  slot: string;
  /** Renders the part marked data-testid "probe", the caller's class "caller" and the override `over`. */
  ui: (className: string) => ReactElement;
  /** A kit default that the caller's class replaces. */
  replaced: string;
  over: string;
};

const rows: Row[] = [
  { part: "Button", slot: "button", ui: (c) => <Button data-testid="probe" className={c} />, replaced: "rounded-md", over: "rounded-none" },
  { part: "Badge", slot: "badge", ui: (c) => <Badge data-testid="probe" className={c} />, replaced: "px-2", over: "px-4" },
  { part: "Card", slot: "card", ui: (c) => <Card data-testid="probe" className={c} />, replaced: "py-6", over: "py-2" },
  { part: "CardHeader", slot: "card-header", ui: (c) => <CardHeader data-testid="probe" className={c} />, replaced: "px-6", over: "px-3" },
  { part: "CardTitle", slot: "card-title", ui: (c) => <CardTitle data-testid="probe" className={c} />, replaced: "font-semibold", over: "font-bold" },
  { part: "CardDescription", slot: "card-description", ui: (c) => <CardDescription data-testid="probe" className={c} />, replaced: "text-sm", over: "text-xs" },
  { part: "CardContent", slot: "card-content", ui: (c) => <CardContent data-testid="probe" className={c} />, replaced: "px-6", over: "px-0" },
  { part: "Input", slot: "input", ui: (c) => <Input data-testid="probe" className={c} />, replaced: "h-9", over: "h-12" },
  { part: "Label", slot: "label", ui: (c) => <Label data-testid="probe" className={c} />, replaced: "text-sm", over: "text-lg" },
  { part: "Checkbox", slot: "checkbox", ui: (c) => <Checkbox data-testid="probe" className={c} />, replaced: "rounded-[4px]", over: "rounded-full" },
  { part: "Toggle", slot: "toggle", ui: (c) => <Toggle data-testid="probe" className={c} />, replaced: "h-9", over: "h-7" },
  {
    part: "ToggleGroupItem",
    slot: "toggle-group-item",
    ui: (c) => (
      <ToggleGroup type="single">
        <ToggleGroupItem data-testid="probe" value="a" className={c} />
      </ToggleGroup>
    ),
    replaced: "px-3",
    over: "px-1",
  },
  { part: "Separator", slot: "separator", ui: (c) => <Separator data-testid="probe" className={c} />, replaced: "bg-border", over: "bg-primary" },
  { part: "Skeleton", slot: "skeleton", ui: (c) => <Skeleton data-testid="probe" className={c} />, replaced: "bg-accent", over: "bg-muted" },
  { part: "ScrollArea", slot: "scroll-area", ui: (c) => <ScrollArea data-testid="probe" className={c} />, replaced: "relative", over: "absolute" },
  {
    part: "Command",
    slot: "command",
    ui: (c) => <Command data-testid="probe" className={c} />,
    replaced: "bg-popover",
    over: "bg-transparent",
  },
  {
    part: "CommandInput",
    slot: "command-input",
    ui: (c) => (
      <Command>
        <CommandInput data-testid="probe" className={c} />
      </Command>
    ),
    replaced: "h-10",
    over: "h-8",
  },
  {
    part: "CommandList",
    slot: "command-list",
    ui: (c) => (
      <Command>
        <CommandList data-testid="probe" className={c} />
      </Command>
    ),
    replaced: "max-h-[300px]",
    over: "max-h-96",
  },
  {
    part: "SidebarMenuButton",
    slot: "sidebar-menu-button",
    ui: (c) => (
      <SidebarProvider>
        <SidebarMenuButton data-testid="probe" className={c} />
      </SidebarProvider>
    ),
    replaced: "h-8",
    over: "h-12",
  },
  {
    part: "DialogContent",
    slot: "dialog-content",
    ui: (c) => (
      <Dialog open>
        <DialogContent data-testid="probe" className={c} aria-describedby={undefined}>
          <DialogTitle>Title</DialogTitle>
        </DialogContent>
      </Dialog>
    ),
    replaced: "p-6",
    over: "p-2",
  },
  { part: "DialogHeader", slot: "dialog-header", ui: (c) => <DialogHeader data-testid="probe" className={c} />, replaced: "gap-2", over: "gap-0" },
  { part: "DialogFooter", slot: "dialog-footer", ui: (c) => <DialogFooter data-testid="probe" className={c} />, replaced: "flex-col-reverse", over: "flex-col" },
  {
    part: "AlertDialogContent",
    slot: "alert-dialog-content",
    ui: (c) => (
      <AlertDialog open>
        <AlertDialogContent data-testid="probe" className={c} aria-describedby={undefined}>
          <AlertDialogTitle>Title</AlertDialogTitle>
        </AlertDialogContent>
      </AlertDialog>
    ),
    replaced: "gap-4",
    over: "gap-1",
  },
  {
    part: "SheetContent",
    slot: "sheet-content",
    ui: (c) => (
      <Sheet open>
        <SheetContent data-testid="probe" className={c} aria-describedby={undefined}>
          <SheetTitle>Title</SheetTitle>
        </SheetContent>
      </Sheet>
    ),
    replaced: "w-3/4",
    over: "w-full",
  },
  {
    part: "PopoverContent",
    slot: "popover-content",
    ui: (c) => (
      <Popover open>
        <PopoverContent data-testid="probe" className={c} />
      </Popover>
    ),
    replaced: "w-72",
    over: "w-96",
  },
  {
    part: "DropdownMenuContent",
    slot: "dropdown-menu-content",
    ui: (c) => (
      <DropdownMenu open>
        <DropdownMenuContent data-testid="probe" className={c} />
      </DropdownMenu>
    ),
    replaced: "p-1",
    over: "p-3",
  },
];

describe("kit parts", () => {
  test.each(rows)("$part marks itself $slot and lets the caller's classes win", ({ slot, ui, replaced, over }) => {
    render(ui(`caller ${over}`));
    const probe = document.querySelector("[data-testid=probe]");
    expect(probe?.getAttribute("data-slot")).toBe(slot);
    const classes = probe!.className.split(" ");
    expect(classes).toContain("caller");
    expect(classes).toContain(over);
    expect(classes).not.toContain(replaced);
    // The caller's classes come last.
    expect(classes.at(-1)).toBe(over);
  });

  test("asChild renders the caller's element with the kit's slot and classes", () => {
    render(
      <Button asChild variant="outline" className="caller">
        <a href="/recipes">Recipes</a>
      </Button>,
    );
    const link = document.querySelector("a")!;
    expect(link.getAttribute("data-slot")).toBe("button");
    expect(link.getAttribute("href")).toBe("/recipes");
    expect(link.classList.contains("border")).toBe(true);
    expect(link.classList.contains("caller")).toBe(true);
    expect(document.querySelector("button")).toBeNull();
  });

  test("a sheet's overlay takes the caller's classes and reports clicks on it", () => {
    const onOverlayClick = vi.fn();
    render(
      <Sheet open>
        <SheetContent overlayClassName="bg-black/80" onOverlayClick={onOverlayClick} aria-describedby={undefined}>
          <SheetTitle>More</SheetTitle>
        </SheetContent>
      </Sheet>,
    );
    const overlay = document.querySelector("[data-slot=sheet-overlay]")!;
    expect(overlay.classList.contains("bg-black/80")).toBe(true);
    expect(overlay.classList.contains("bg-black/50")).toBe(false);
    fireEvent.click(document.querySelector("[data-slot=sheet-content]")!);
    expect(onOverlayClick).not.toHaveBeenCalled();
    fireEvent.click(overlay);
    expect(onOverlayClick).toHaveBeenCalledTimes(1);
  });
});
