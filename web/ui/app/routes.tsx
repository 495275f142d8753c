// The route table, the recipes route's own element and the first-screen redirect.
import { startTransition, Suspense, useEffect, useState, type ReactNode } from "react";
import { Navigate, Outlet, Route, Routes, useLocation } from "react-router";
import { lazyPart, preloadPagePartsWhenIdle } from "../foundation/lazy-part.ts";
import { loadNavState } from "../foundation/session-state.ts";
import { preloadTypeFacesWhenIdle } from "../foundation/type-faces.ts";
import { RecipesPage } from "../recipes/recipes-page.tsx";
import { RecipeLibraryContext, type RecipeLibrary } from "../recipes/recipe-library.ts";
import { AppLayout, ScreenArea, ScreenFallback, StartUpFallback } from "./app-layout.tsx";
import { SplashScreen } from "./splash-screen.tsx";
import { recipeIndex } from "./recipe-index.ts";
import { useImageData } from "./use-image-data.ts";

// The paths that show a screen of their own.
const SCREEN_PATHS = ["/recipes", "/groceries", "/mealplans", "/menus", "/magazines", "/settings", "/import"] as const;

/** Every path of the table; the first screen may only be one of these. */
export const ROUTE_PATHS = [...SCREEN_PATHS, "/sync"] as const;

// As the router matches: letter case and trailing "/" ignored.
const matchable = (path: string) => path.toLowerCase().replace(/\/+$/, "");

/** The saved path, its query included, when it names a route; else the recipes screen. */
export function firstScreenTarget(saved: string | null): string {
  if (saved === null) return "/recipes";
  const path = saved.split("?")[0] ?? "";
  return (ROUTE_PATHS as readonly string[]).includes(matchable(path)) ? saved : "/recipes";
}

// The saved path as the page found it, read once before anything is mounted. The
// first redirect must see it even when it renders late (kept edits are applied
// first): by then the recorder has stored the start location "/" over it.
let savedAtStart: { readonly path: string | null } | undefined;

/** Reads the saved path for the first redirect; called once at start, before the interface mounts. */
export function readSavedPathAtStart(): void {
  savedAtStart ??= { path: loadNavState() };
}

export function LastRouteRedirect() {
  // Read while rendering: the recorder's effect would store "/" before any effect of ours ran.
  const [target] = useState(() => firstScreenTarget(savedAtStart === undefined ? loadNavState() : savedAtStart.path));
  // Used up once a redirect has committed: later ones read what the session saved since.
  useEffect(() => {
    savedAtStart = undefined;
  }, []);
  return <Navigate to={target} replace />;
}

// A screen opened directly comes in as every later one does, as a deferred
// update with the splash as the screen before, so it shows the moment it has
// its data; shown by a loading fallback instead, it would first wait out the
// fallback's least time on show. A redirect shows nothing, so needs no splash.
function AfterSplash({ children }: { readonly children: ReactNode }) {
  const { pathname } = useLocation();
  const [started, setStarted] = useState(() => !(SCREEN_PATHS as readonly string[]).includes(matchable(pathname)));
  useEffect(() => {
    if (!started) startTransition(() => setStarted(true));
  }, [started]);
  return started ? children : <SplashScreen />;
}

// Every screen but the recipes screen has a chunk of its own, fetched once the
// first screen is up; a route change is a deferred update, so a screen whose
// chunk is still coming keeps the one on show until it can render.
const groceries = lazyPart(() => import("../groceries/groceries-screen.tsx").then((m) => m.GroceriesScreen));
const mealPlans = lazyPart(() => import("../planning/meal-plan-screen.tsx").then((m) => m.MealPlanScreen));
const menus = lazyPart(() => import("../planning/menus-screen.tsx").then((m) => m.MenusScreen));
const magazines = lazyPart(() => import("../magazines/magazines-screen.tsx").then((m) => m.MagazinesScreen));
const settings = lazyPart(() => import("../settings/settings-screen.tsx").then((m) => m.SettingsScreen));
const importing = lazyPart(() => import("../import/import-screen.tsx").then((m) => m.ImportScreen));

// Committed with the screen, so only once the screen has what it shows.
function PreloadPageParts() {
  useEffect(preloadPagePartsWhenIdle, []);
  useEffect(preloadTypeFacesWhenIdle, []);
  return null;
}

// The shell stays from route to route, and so does the loading boundary of the
// screens inside it: a route change, a deferred update, keeps the screen on
// show until the next has its data, and anything else that waits leaves the
// navigation where it is.
function Shell() {
  return (
    <AppLayout>
      <Suspense fallback={<ScreenFallback />}>
        <Outlet />
        <PreloadPageParts />
      </Suspense>
    </AppLayout>
  );
}

// A key per route: a change of route mounts a new screen, a change of query does not.
const screen = (name: string, element: ReactNode) => <ScreenArea key={name}>{element}</ScreenArea>;

// The page's recipe index and pictures, for every screen that lists recipes.
const recipeLibrary: RecipeLibrary = {
  getRecipeSummary: recipeIndex.getRecipeSummary,
  subscribeRecipeSummaries: recipeIndex.subscribeRecipeSummaries,
  summaryCount: () => recipeIndex.recipeSummaries.size,
  getAllRecipeSummaries: recipeIndex.getAllRecipeSummaries,
  searchRecipes: recipeIndex.searchRecipes,
  getAllTags: recipeIndex.getAllTags,
  getSearchSuggestions: recipeIndex.getSearchSuggestions,
  searchRecipeIndex: recipeIndex.searchRecipeIndex,
  useImageData,
};

export function AppRoutes() {
  return (
    <RecipeLibraryContext value={recipeLibrary}>
      {/* At start-up the shell and the first screen wait here, behind the splash. */}
      <Suspense fallback={<StartUpFallback />}>
        <AfterSplash>
          <Routes>
            <Route element={<Shell />}>
              <Route path="/recipes" element={screen("recipes", <RecipesPage />)} />
              <Route path="/groceries" element={screen("groceries", <groceries.Component />)} />
              <Route path="/mealplans" element={screen("mealplans", <mealPlans.Component />)} />
              <Route path="/menus" element={screen("menus", <menus.Component />)} />
              <Route path="/magazines" element={screen("magazines", <magazines.Component />)} />
              <Route path="/settings" element={screen("settings", <settings.Component />)} />
              <Route path="/import" element={screen("import", <importing.Component />)} />
            </Route>
            <Route path="/sync" element={<Navigate to="/settings" replace />} />
            <Route path="*" element={<LastRouteRedirect />} />
          </Routes>
        </AfterSplash>
      </Suspense>
    </RecipeLibraryContext>
  );
}
