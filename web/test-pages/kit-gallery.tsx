// Every family of the design-system kit on one page, to look at and to drive from
// the browser suite. `?host=desktop` lays out the page as inside the desktop host.
import { StrictMode, useState, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { BookOpenIcon, CalendarIcon, ChevronRightIcon, MoreVerticalIcon, PlusIcon, ShoppingCartIcon, TrashIcon } from "lucide-react";
import { IconChefHat, IconSalad, IconToolsKitchen2 } from "@tabler/icons-react";
import "../ui/app/styles.css";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  AlertDialogTrigger,
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Checkbox,
  CollapsibleSection,
  Command,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Input,
  Label,
  Popover,
  PopoverContent,
  PopoverTrigger,
  ScrollArea,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Separator,
  Sheet,
  SheetContent,
  SheetDescription,
  SheetHeader,
  SheetTitle,
  SheetTrigger,
  Sidebar,
  SidebarContent,
  SidebarGroup,
  SidebarGroupContent,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarProvider,
  Skeleton,
  Slider,
  Toggle,
  ToggleGroup,
  ToggleGroupItem,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
  useDeviceClass,
  useIsMobile,
  useSidebar,
} from "../ui/foundation/index.ts";
import { Calendar } from "../ui/foundation/calendar.tsx";

const TOKENS = [
  "background", "foreground", "card", "popover", "primary", "secondary", "muted", "muted-foreground",
  "accent", "destructive", "border", "sidebar", "sidebar-accent",
  "meal-breakfast", "meal-breakfast-bg", "meal-lunch", "meal-lunch-bg", "meal-dinner", "meal-dinner-bg",
  "meal-snack", "meal-snack-bg", "chart-3", "chart-4",
];

const BUTTON_VARIANTS = ["default", "destructive", "outline", "secondary", "ghost", "link"] as const;
const BUTTON_SIZES = ["sm", "default", "lg"] as const;
const PANTRY = ["Bread flour", "Brown sugar", "Butter", "Buttermilk", "Cardamom", "Cinnamon", "Dark chocolate"];

function Section({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section id={id} className="space-y-3">
      <h2 className="text-xl font-semibold">{title}</h2>
      <div className="flex flex-wrap items-start gap-3">{children}</div>
    </section>
  );
}

function SidebarStatus() {
  const { state } = useSidebar();
  const isMobile = useIsMobile();
  const deviceClass = useDeviceClass();
  return (
    <p className="text-sm text-muted-foreground">
      Sidebar <span data-testid="sidebar-state">{state}</span> · device <span data-testid="device-class">{deviceClass}</span>
      {isMobile ? " · narrow layout" : " · wide layout"} · Ctrl+B toggles the sidebar
    </p>
  );
}

function GallerySidebar() {
  const entries = [
    { label: "Recipes", icon: <BookOpenIcon />, active: true },
    { label: "Groceries", icon: <ShoppingCartIcon />, active: false },
    { label: "Meal Plans", icon: <CalendarIcon />, active: false },
    { label: "Cooking", icon: <IconChefHat />, active: false },
  ];
  return (
    <Sidebar className="border-sidebar-border">
      <SidebarHeader className="px-4 pt-[calc(0.5rem+var(--safe-top))]">
        <h1 className="font-serif text-2xl font-bold text-primary">Sorbel</h1>
        <p className="text-sm text-muted-foreground">Your personal recipe book</p>
      </SidebarHeader>
      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupContent>
            <SidebarMenu>
              {entries.map((entry) => (
                <SidebarMenuItem key={entry.label}>
                  <SidebarMenuButton asChild isActive={entry.active}>
                    <a href="#top">
                      {entry.icon}
                      <span>{entry.label}</span>
                    </a>
                  </SidebarMenuButton>
                </SidebarMenuItem>
              ))}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>
      </SidebarContent>
    </Sidebar>
  );
}

function Overlays() {
  return (
    <Section id="overlays" title="Dialogs and sheets">
      <Dialog>
        <DialogTrigger asChild>
          <Button variant="outline">Open dialog</Button>
        </DialogTrigger>
        <DialogContent className="grid gap-4">
          <DialogHeader>
            <DialogTitle>Rename list</DialogTitle>
            <DialogDescription>Give the grocery list a new name.</DialogDescription>
          </DialogHeader>
          <Input defaultValue="Weekend shop" aria-label="List name" />
          <DialogFooter>
            <Button>Save</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <Dialog>
        <DialogTrigger asChild>
          <Button variant="outline">Open dialog without close button</Button>
        </DialogTrigger>
        <DialogContent showCloseButton={false}>
          <DialogHeader>
            <DialogTitle>Importing</DialogTitle>
            <DialogDescription>This dialog closes by itself.</DialogDescription>
          </DialogHeader>
        </DialogContent>
      </Dialog>
      <AlertDialog>
        <AlertDialogTrigger asChild>
          <Button variant="destructive">
            <TrashIcon /> Delete recipe
          </Button>
        </AlertDialogTrigger>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete this recipe?</AlertDialogTitle>
            <AlertDialogDescription>It disappears from every list and plan.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction className="bg-destructive text-destructive-foreground hover:bg-destructive/90">Delete</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
      {(["right", "bottom"] as const).map((side) => (
        <Sheet key={side}>
          <SheetTrigger asChild>
            <Button variant="secondary">Open {side} sheet</Button>
          </SheetTrigger>
          <SheetContent side={side}>
            <SheetHeader className="pt-[calc(1rem+var(--safe-top))]">
              <SheetTitle>More</SheetTitle>
              <SheetDescription>The remaining destinations.</SheetDescription>
            </SheetHeader>
          </SheetContent>
        </Sheet>
      ))}
    </Section>
  );
}

function Menus() {
  const [course, setCourse] = useState("main");
  return (
    <Section id="menus" title="Menus, selects, popovers, tooltips">
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="icon" aria-label="List options">
            <MoreVerticalIcon />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem>
            <PlusIcon /> Add item
          </DropdownMenuItem>
          <DropdownMenuItem disabled>Rename list</DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem className="text-destructive focus:text-destructive">
            <TrashIcon className="text-destructive" /> Delete list
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <Select value={course} onValueChange={setCourse}>
        <SelectTrigger className="w-40" aria-label="Course">
          <SelectValue placeholder="Course" />
        </SelectTrigger>
        <SelectContent>
          {["appetizer", "soup", "main", "dessert"].map((c) => (
            <SelectItem key={c} value={c}>
              {c[0]!.toUpperCase() + c.slice(1)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <Popover>
        <PopoverTrigger asChild>
          <Button variant="outline">Pick a day</Button>
        </PopoverTrigger>
        <PopoverContent className="w-auto p-0">
          <Calendar mode="single" defaultMonth={new Date(2026, 0, 1)} />
        </PopoverContent>
      </Popover>
      <Tooltip>
        <TooltipTrigger asChild>
          <Button variant="outline" size="icon" aria-label="Kitchen">
            <IconToolsKitchen2 />
          </Button>
        </TooltipTrigger>
        <TooltipContent>Kitchen tools</TooltipContent>
      </Tooltip>
    </Section>
  );
}

function Fields() {
  const [servings, setServings] = useState([4]);
  return (
    <Section id="fields" title="Fields and toggles">
      <div className="grid w-72 gap-2">
        <Label htmlFor="title-field">Title</Label>
        <Input id="title-field" placeholder="Recipe Title" />
        <Input id="small-field" className="text-sm" placeholder="Small text class" aria-label="Small field" />
        <Input aria-invalid placeholder="Invalid" aria-label="Invalid field" />
        <Input disabled placeholder="Disabled" aria-label="Disabled field" />
      </div>
      <div className="grid gap-3">
        <div className="flex items-center gap-2">
          <Checkbox id="eggs" defaultChecked />
          <Label htmlFor="eggs">Eggs</Label>
        </div>
        <div className="flex items-center gap-2">
          <Checkbox id="milk" />
          <Label htmlFor="milk">Milk</Label>
        </div>
        <div className="flex items-center gap-2">
          <Checkbox id="cream" disabled />
          <Label htmlFor="cream">Cream (disabled)</Label>
        </div>
      </div>
      <div className="grid gap-3">
        <Toggle aria-label="Favourites" defaultPressed>
          <IconSalad /> Favourites
        </Toggle>
        <ToggleGroup type="single" defaultValue="grid" aria-label="View">
          <ToggleGroupItem value="grid">Grid</ToggleGroupItem>
          <ToggleGroupItem value="list">List</ToggleGroupItem>
          <ToggleGroupItem value="table">Table</ToggleGroupItem>
        </ToggleGroup>
      </div>
      <div className="grid w-64 gap-4">
        <div id="range-slider">
          <Label className="mb-2">Rating range</Label>
          <Slider />
        </div>
        <div id="servings-slider">
          <Label className="mb-2">Servings: {servings[0]}</Label>
          <Slider min={1} max={12} value={servings} onValueChange={setServings} />
        </div>
      </div>
    </Section>
  );
}

function Gallery() {
  return (
    <SidebarProvider>
      <GallerySidebar />
      <main id="top" className="min-w-0 flex-1 space-y-10 p-6 pt-[calc(1.5rem+var(--safe-top))]">
        <header className="space-y-2">
          <h1 className="text-3xl font-bold">Kit gallery</h1>
          <SidebarStatus />
        </header>

        <Section id="type" title="Type">
          <div className="space-y-1">
            <h1 id="serif-heading" className="font-serif text-2xl">Heading with the serif class</h1>
            <div id="serif-div" className="font-serif">A div with the serif class keeps the framework's serif stack.</div>
            <p id="body-text">Body text: stir the butter into the flour until it looks like coarse sand.</p>
            <p className="text-muted-foreground">Muted text for secondary lines.</p>
          </div>
        </Section>

        <Section id="colours" title="Colour tokens">
          {TOKENS.map((token) => (
            <div key={token} className="w-28 text-xs">
              <div className="h-10 rounded-md border" style={{ background: `var(--${token})` }} />
              <code>{token}</code>
            </div>
          ))}
        </Section>

        <Section id="buttons" title="Buttons and badges">
          {BUTTON_VARIANTS.map((variant) => (
            <div key={variant} className="flex flex-wrap items-center gap-2">
              {BUTTON_SIZES.map((size) => (
                <Button key={size} variant={variant} size={size}>
                  {variant} {size}
                </Button>
              ))}
            </div>
          ))}
          <div className="flex flex-wrap items-center gap-2">
            <Button size="icon" aria-label="Add">
              <PlusIcon />
            </Button>
            <Button size="icon-sm" variant="outline" aria-label="Next">
              <ChevronRightIcon />
            </Button>
            <Button>
              <PlusIcon /> Add Recipe
            </Button>
            <Button disabled>Disabled</Button>
            <Button id="hover-only" variant="ghost" size="icon" aria-label="Options" className="opacity-0 hover:opacity-100 touch:opacity-100">
              <MoreVerticalIcon />
            </Button>
            <Button asChild variant="outline">
              <a href="#top">Link as button</a>
            </Button>
          </div>
          <div className="flex items-center gap-2">
            <Badge>Dinner</Badge>
            <Badge variant="secondary">Vegetarian</Badge>
            <Badge variant="outline">30 min</Badge>
          </div>
        </Section>

        <Section id="cards" title="Cards, skeletons, separators">
          <Card className="w-72">
            <CardHeader>
              <CardTitle className="font-serif">Lemon tart</CardTitle>
              <CardDescription>Serves 8 · 1 h 20 min</CardDescription>
            </CardHeader>
            <CardContent>
              <Calendar mode="single" selected={new Date(2026, 0, 14)} defaultMonth={new Date(2026, 0, 1)} />
            </CardContent>
          </Card>
          <div className="w-64 space-y-3">
            <Skeleton className="h-32 w-full" />
            <Skeleton className="h-4 w-3/4" />
            <Separator />
            <div className="flex h-6 items-center gap-3 text-sm">
              Prep <Separator orientation="vertical" /> Cook
            </div>
          </div>
        </Section>

        <Fields />
        <Menus />
        <Overlays />

        <Section id="lists" title="Command list, scroll area, collapsible">
          <Command className="w-72 border">
            <CommandInput placeholder="Search pantry..." />
            <CommandList>
              <CommandEmpty>No ingredient found.</CommandEmpty>
              <CommandGroup heading="Pantry">
                {PANTRY.map((item) => (
                  <CommandItem key={item}>{item}</CommandItem>
                ))}
              </CommandGroup>
            </CommandList>
          </Command>
          <ScrollArea className="h-48 w-56 rounded-md border">
            <div className="p-3 text-sm">
              {Array.from({ length: 30 }, (_, i) => (
                <div key={i} className="py-1">
                  Step {i + 1}
                </div>
              ))}
            </div>
          </ScrollArea>
          {["", "scrollbar-hide"].map((extra) => (
            <div key={extra} id={extra ? "hidden-scrollbar" : "plain-scrollbar"} className={`h-48 w-40 overflow-y-auto rounded-md border p-3 text-sm ${extra}`}>
              {extra ? "No scrollbar, still scrolls." : "A native scrollbar."}
              <div className="h-96" />
            </div>
          ))}
          <div className="w-80 space-y-2">
            <CollapsibleSection title="Prep & Cook Times" defaultOpen>
              <p className="text-sm">Prep 20 min · Cook 40 min</p>
            </CollapsibleSection>
            <CollapsibleSection title="Source & Tags">
              <p className="text-sm">Hidden until opened.</p>
            </CollapsibleSection>
          </div>
        </Section>

        <Section id="rich-text" title="Method text">
          <div className="method-editor w-full max-w-xl rounded-md border px-4">
            <div className="rich-text" contentEditable suppressContentEditableWarning>
              <h2>Pastry</h2>
              <ol>
                <li><p>Rub the butter into the flour.</p></li>
                <li><p>Add the yolk and <code>2 tbsp</code> cold water.</p></li>
              </ol>
              <blockquote>Rest the dough for at least an hour.</blockquote>
              <hr />
              <pre><code>180 °C · 25 min</code></pre>
            </div>
          </div>
          <div className="flex gap-3">
            <div className="animate-fade-in rounded-md bg-muted p-3 text-sm">fade in</div>
            <div className="animate-slide-up rounded-md bg-muted p-3 text-sm">slide up</div>
            <div className="animate-grid-item rounded-md bg-muted p-3 text-sm [animation-delay:300ms]">grid item</div>
          </div>
        </Section>
      </main>
    </SidebarProvider>
  );
}

if (new URLSearchParams(location.search).get("host") === "desktop") {
  document.body.classList.add("desktop-host");
  const band = document.createElement("div");
  band.className = "desktop-drag-region";
  document.body.prepend(band);
}

const root = document.getElementById("root");
if (!root) throw new Error("missing #root element");
createRoot(root).render(
  <StrictMode>
    <Gallery />
  </StrictMode>,
);
