// The shell around every screen: a sidebar on wide windows, a bottom bar with a
// "More" sheet on narrow ones, and a fade where content passes under the top edge.
import { use, useEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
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
  useSidebar,
} from "../foundation/index.ts";
import { ScreenTestSuspend } from "../foundation/boundary-test-fault.tsx";
import { firstScreenShown, markFirstScreenShown } from "../foundation/first-screen.ts";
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

/** The fallback of the boundary around the shell: the splash until a first screen has shown, then nothing. */
export function StartUpFallback() {
  return firstScreenShown() ? null : <SplashScreen />;
}

// What the screens' fallback waits on before the first screen: a deferred update
// tries again as soon as the screen's own data come; after an urgent one, the
// boundary around the shell shows the splash and tries again when this settles.
let startUp: Promise<void> | null = null;
const START_UP_RETRY_MS = 250;
function startUpWait(): Promise<void> {
  startUp ??= new Promise<void>((resolve) => setTimeout(resolve, START_UP_RETRY_MS)).then(() => {
    startUp = null;
  });
  return startUp;
}

/**
 * The fallback of the screens' boundary inside the shell. Until a first screen
 * has shown it waits itself, so the wait goes to the boundary around the shell:
 * the first screen comes in whole with its shell over the splash, as a
 * deferred update that keeps the splash until both can show. After it, an empty
 * screen area: a route change keeps the current screen on show, so only an
 * urgent update that waits (rare) gets here, and the navigation stays.
 */
export function ScreenFallback() {
  if (!firstScreenShown()) use(startUpWait());
  return <div data-slot="screen-loading" aria-busy="true" className="h-full" />;
}

/** The place of one route's screen: its own scrolling area, so each route starts at its top. */
export function ScreenArea({ children }: { readonly children?: ReactNode }) {
  useEffect(markFirstScreenShown, []);
  return (
    <div className="h-full overflow-x-hidden overflow-y-auto">
      {import.meta.env.MODE === "test" && <ScreenTestSuspend />}
      {children}
    </div>
  );
}

// A route change opens the sidebar again; a change of query does not.
function SidebarOpenOnRouteChange() {
  const { pathname } = useLocation();
  const { setOpen } = useSidebar();
  const seen = useRef(pathname);
  useEffect(() => {
    if (seen.current === pathname) return;
    seen.current = pathname;
    setOpen(true);
  }, [pathname, setOpen]);
  return null;
}

// One tree at every width and for every route: the screen keeps its place in
// it, so crossing the phone width keeps what it holds (typed text, the focus,
// an open question), and a route change keeps the navigation.
export function AppLayout({ children }: { readonly children?: ReactNode }) {
  const isMobile = useIsMobile();
  return (
    <SidebarProvider
      data-layout={isMobile ? "narrow" : "wide"}
      className={isMobile ? "h-dvh min-h-0 flex-col overflow-x-hidden" : "h-dvh min-h-0 overflow-hidden"}
    >
      <SidebarOpenOnRouteChange />
      {isMobile ? null : <AppSidebar />}
      <main className={isMobile ? "relative min-h-0 flex-1 overflow-x-hidden" : "relative min-w-0 flex-1 overflow-hidden"}>
        <div
          aria-hidden
          data-slot="top-fade"
          className={cn(
            fade,
            isMobile ? "inset-x-0 h-[calc(var(--safe-top)+1rem)]" : "right-0 left-(--sidebar-width) h-[calc(var(--titlebar-height)+0.5rem)]",
          )}
        />
        {children}
      </main>
      {isMobile ? <div aria-hidden className="h-[calc(4rem+env(safe-area-inset-bottom,0px))] shrink-0" /> : null}
      {isMobile ? <MobileBottomNav /> : null}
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
