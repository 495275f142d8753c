// The shell around every screen: a sidebar on wide windows, a bottom bar with a
// "More" sheet on narrow ones, and a fade where content passes under the top edge.
import { useEffect, useState, type ComponentType, type ReactNode } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { Ellipsis, Plus } from "lucide-react";
import {
  Button,
  Separator,
  Sheet,
  SheetContent,
  SheetTitle,
  Sidebar,
  SidebarContent,
  SidebarGroup,
  SidebarGroupContent,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarProvider,
  cn,
  useIsMobile,
} from "../foundation/index.ts";
import {
  MORE_NAV_ITEMS,
  PRIMARY_NAV_ITEMS,
  SETTINGS_NAV_ITEM,
  SIDEBAR_NAV_ITEMS,
  addRecipeTarget,
  isCurrent,
  isMoreCurrent,
} from "./nav-items.ts";
import { useCreateRecipe } from "../../model/recipes.ts";
import { SidebarCategoryTree } from "../foundation/sidebar-category-tree.tsx";
import { SplashScreen } from "./splash-screen.tsx";

export const SCROLL_TO_TOP_EVENT = "scroll-to-top";

const fade = "pointer-events-none fixed top-0 z-40 bg-linear-to-b from-background via-background/60 to-transparent";

// Until a first screen has shown, waiting for data shows the splash; after it,
// a suspension outside a route change (which keeps the current view) leaves
// the area empty rather than bringing the splash back.
let screenShown = false;

/** The fallback of the one loading boundary around the routes. */
export function ScreenFallback() {
  return screenShown ? null : <SplashScreen />;
}

export function AppLayout({ children }: { readonly children?: ReactNode }) {
  const isMobile = useIsMobile();
  useEffect(() => {
    screenShown = true;
  }, []);
  if (isMobile) {
    return (
      <div data-layout="narrow" className="flex h-dvh flex-col overflow-x-hidden">
        <div aria-hidden data-slot="top-fade" className={cn(fade, "inset-x-0 h-[calc(var(--safe-top)+1rem)]")} />
        <main className="min-h-0 flex-1 overflow-x-hidden overflow-y-auto">
          {children}
        </main>
        <div aria-hidden className="h-[calc(4rem+env(safe-area-inset-bottom,0px))] shrink-0" />
        <MobileBottomNav />
      </div>
    );
  }
  return (
    <SidebarProvider data-layout="wide" className="h-dvh min-h-0 overflow-hidden">
      <AppSidebar />
      <main className="relative min-w-0 flex-1 overflow-hidden">
        <div aria-hidden data-slot="top-fade" className={cn(fade, "right-0 left-(--sidebar-width) h-[calc(var(--titlebar-height)+0.5rem)]")} />
        <div className="h-full overflow-x-hidden overflow-y-auto">
          {children}
        </div>
      </main>
    </SidebarProvider>
  );
}

const tabClass = (current: boolean) =>
  cn(
    "flex h-full flex-1 flex-col items-center justify-center gap-1 transition-colors",
    current ? "text-primary" : "text-muted-foreground hover:text-foreground",
  );

export function MobileBottomNav() {
  const { pathname } = useLocation();
  const [moreOpen, setMoreOpen] = useState(false);
  return (
    <nav aria-label="Main" className="safe-area-bottom fixed inset-x-0 bottom-0 z-50 border-t bg-background">
      <div className="flex h-16 items-center justify-around px-2">
        {PRIMARY_NAV_ITEMS.map((item) => {
          const current = isCurrent(item, pathname);
          return (
            <Link
              key={item.to}
              to={item.to}
              aria-current={current ? "page" : undefined}
              className={tabClass(current)}
              onClick={(event) => {
                if (!current) return;
                // The current tab again: no navigation, the screen scrolls to its top.
                event.preventDefault();
                window.dispatchEvent(new Event(SCROLL_TO_TOP_EVENT));
              }}
            >
              <item.icon className="size-6" />
              <span className="text-xs font-medium">{item.label}</span>
            </Link>
          );
        })}
        <button type="button" className={tabClass(isMoreCurrent(pathname))} onClick={() => setMoreOpen(true)}>
          <Ellipsis className="size-6" />
          <span className="text-xs font-medium">More</span>
        </button>
      </div>
      <Sheet open={moreOpen} onOpenChange={setMoreOpen}>
        <SheetContent side="bottom" aria-describedby={undefined} className="rounded-t-xl [&_[data-slot=sheet-close-button]]:hidden">
          <SheetTitle className="sr-only">More</SheetTitle>
          <div className="grid grid-cols-3 gap-4 p-4 pb-2">
            {[...MORE_NAV_ITEMS, SETTINGS_NAV_ITEM].map((item) => {
              const current = isCurrent(item, pathname);
              return (
                <Link
                  key={item.to}
                  to={item.to}
                  aria-current={current ? "page" : undefined}
                  onClick={() => setMoreOpen(false)}
                  className={cn(
                    "flex flex-col items-center gap-2 rounded-lg p-4 transition-colors",
                    current ? "bg-primary/10 text-primary" : "hover:bg-muted",
                  )}
                >
                  <item.icon className="size-8" />
                  <span className="text-sm font-medium">{item.label}</span>
                </Link>
              );
            })}
          </div>
        </SheetContent>
      </Sheet>
    </nav>
  );
}

export type SidebarNavLinkProps = {
  readonly icon: ComponentType<{ className?: string }>;
  readonly label: string;
  readonly to: string;
  readonly active: boolean;
};

export function SidebarNavLink({ icon: Icon, label, to, active }: SidebarNavLinkProps) {
  return (
    <SidebarMenuItem>
      <SidebarMenuButton asChild isActive={active}>
        <Link to={to} aria-current={active ? "page" : undefined}>
          <Icon className="size-5" />
          <span>{label}</span>
        </Link>
      </SidebarMenuButton>
    </SidebarMenuItem>
  );
}

export function AppSidebar() {
  const { pathname, search } = useLocation();
  const navigate = useNavigate();
  const createRecipe = useCreateRecipe();
  const addRecipe = () => {
    let recipeId: string;
    try {
      recipeId = createRecipe();
    } catch {
      return; // the store refused the insert: nothing opens
    }
    navigate(addRecipeTarget(pathname, search, recipeId));
  };
  return (
    <Sidebar className="border-sidebar-border">
      <SidebarHeader className="px-4 pt-[calc(0.5rem+var(--safe-top))]">
        <h2 className="font-serif text-2xl font-bold text-primary">Sorbel</h2>
        <p className="text-sm text-muted-foreground">Your personal recipe book</p>
      </SidebarHeader>
      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupContent>
            <SidebarMenu>
              {SIDEBAR_NAV_ITEMS.map((item) => (
                <SidebarNavLink key={item.to} icon={item.icon} label={item.label} to={item.to} active={isCurrent(item, pathname)} />
              ))}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>
        <Separator className="mx-4 data-[orientation=horizontal]:w-auto" />
        <SidebarGroup>
          <Button className="w-full justify-start" onClick={addRecipe}>
            <Plus className="size-5" />
            Add Recipe
          </Button>
        </SidebarGroup>
        <SidebarCategoryTree />
      </SidebarContent>
    </Sidebar>
  );
}
