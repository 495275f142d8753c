// The recipe book: every live recipe as a virtualised grid or list, narrowed by
// search, tags, category and filters, sorted four ways.

import { Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ReactNode } from "react";
import { VirtuosoGrid } from "react-virtuoso";
import { Link as LinkIcon, Plus } from "lucide-react";
import {
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  cn,
  isNativeApp,
  useDeviceClass,
} from "../foundation/index.ts";
import { firstScreenShown } from "../foundation/first-screen.ts";
import { lazyPart } from "../foundation/lazy-part.ts";
import { useCategories, useCategoryRecipeIds } from "../../model/categories.ts";
import { useCreateRecipe, useRecipeIds } from "../../model/recipes.ts";
import type { CategoryId, RecipeId } from "../../model/schema.ts";
import { AdvancedRecipeFilters } from "./advanced-recipe-filters.tsx";
import { GridContainer, RecipeCard, RecipeGridItem } from "./recipe-card.tsx";
import { useRecipeLibrary, useSummariesVersion } from "./recipe-library.ts";
import {
  NO_FILTERS,
  filterReducer,
  hasActiveFilters,
  createRecipeLister,
  recipeCountLabel,
  type SortDirection,
  type SortKey,
  type ViewMode,
} from "./recipe-list-rules.ts";
import { RecipeListView, ScrollParentContext } from "./recipe-list-view.tsx";
import { OpenRecipeContext, useQueryParam, useSteadyCallback } from "./recipe-open.ts";
import { RecipeSearchBar } from "./recipe-search-bar.tsx";
import { RecipeSortControl, ViewModeToggle } from "./recipe-view-controls.tsx";
import { RecipesEmptyState } from "./recipes-empty-state.tsx";
import { markWhileScrolling } from "./scroll-motion.ts";
import { useSearchHits } from "./use-search-hits.ts";

export const SCROLL_TO_TOP_EVENT = "scroll-to-top";

// The sheet with its editor and the two import dialogs have chunks of their own,
// preloaded once the first screen is up.
const recipeSheet = lazyPart(() => import("./recipe-sheet.tsx").then((m) => m.RecipeSheet));
const importFileDialog = lazyPart(() => import("../import/import-file-dialog.tsx").then((m) => m.ImportFileDialog));
const importUrlDialog = lazyPart(() => import("../import/import-url-dialog.tsx").then((m) => m.ImportUrlDialog));

// A dialog is mounted from its first opening on, so that it closes as it always has.
function OnceOpened({ open, children }: { readonly open: boolean; readonly children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened ? <Suspense fallback={null}>{children}</Suspense> : null;
}

export type RecipesScreenProps = { readonly textSearch: string; readonly setTextSearch: (text: string) => void };

const gridComponents = { List: GridContainer, Item: RecipeGridItem };
// The grid mounts what scrolls into reach in chunks of this many pixels: about
// a row of cards. A chunk of two rows was one frame in four that held twice a
// frame's budget.
const GRID_OVERSCAN_PX = 300;
const card = (_index: number, id: RecipeId) => <RecipeCard recipeId={id} />;
const keyOf = (_index: number, id: RecipeId) => id;
// How many cards the grid last had in reach: coming back, it draws that many
// from the top in its first frame, before it has measured anything.
let cardsInReach = 0;
const noteRange = (range: { readonly startIndex: number; readonly endIndex: number }) => {
  cardsInReach = range.endIndex - range.startIndex + 1;
};

export function RecipesScreen({ textSearch, setTextSearch }: RecipesScreenProps) {
  const library = useRecipeLibrary();
  const allIds = useRecipeIds();
  const allIdSet = useMemo(() => new Set<string>(allIds), [allIds]);
  const categories = useCategories();
  const [category, setCategory] = useQueryParam("category");
  const [recipeId, setRecipeId] = useQueryParam("recipeId");
  const openRecipe = useSteadyCallback(setRecipeId);
  const categoryIds = useCategoryRecipeIds((category ?? undefined) as CategoryId | undefined);
  const createRecipe = useCreateRecipe();
  const mobile = useDeviceClass() === "mobile";
  const native = isNativeApp();

  const [viewMode, setViewMode] = useState<ViewMode>("grid");
  const [sort, setSort] = useState<{ key: SortKey; direction: SortDirection }>({ key: "alphabetical", direction: "asc" });
  const [filters, dispatch] = useReducer(filterReducer, NO_FILTERS);
  const [showAdvanced, setShowAdvanced] = useState(false);
  const [importFileOpen, setImportFileOpen] = useState(false);
  const [importUrlOpen, setImportUrlOpen] = useState(false);
  const container = useRef<HTMLDivElement>(null);
  // At start-up taken after the first paint: a state change while committing
  // would run every effect of the first frame before it is painted. Coming back
  // to the screen, taken before it: the header is never painted over an empty grid.
  const [scrollParent, setScrollParent] = useState<HTMLDivElement | null>(null);
  const [returning] = useState(firstScreenShown);
  useLayoutEffect(() => {
    if (returning) setScrollParent(container.current);
  }, [returning]);
  useEffect(() => {
    if (!returning) setScrollParent(container.current);
  }, [returning]);

  const selectedTags = filters.advanced.selectedTags;
  const tags = useMemo(() => selectedTags ?? [], [selectedTags]);
  const hits = useSearchHits(textSearch, tags);
  const searching = textSearch !== "" || tags.length > 0;
  const version = useSummariesVersion();
  const [listRecipeIds] = useState(createRecipeLister);
  // While a search has not answered yet, the list and its count stay as they were.
  const shown = useRef<readonly RecipeId[]>([]);
  const ids = useMemo(
    () =>
      searching && hits === null
        ? shown.current
        : listRecipeIds({
        allIds,
        searching,
        hits: hits ?? [],
        categoryIds,
        filters,
        sort: sort.key,
        direction: sort.direction,
        summaryOf: library.getRecipeSummary,
      }),
    // The version stands for the summaries, which the list reads through the library.
    [listRecipeIds, allIds, searching, hits, categoryIds, filters, sort, library, version],
  );
  shown.current = ids;
  // Phones add through a floating button over the list's end; the list leaves room under its last row for it.
  const floatingAdd = mobile && ids.length > 0;
  const suggestions = useMemo(() => library.getSearchSuggestions(textSearch, 5), [library, textSearch, version]);
  const [allTags, setAllTags] = useState(library.getAllTags);
  const refreshTags = useCallback(() => setAllTags(library.getAllTags()), [library]);
  useEffect(refreshTags, [refreshTags, allIds.length]);

  useEffect(() => (scrollParent === null ? undefined : markWhileScrolling(scrollParent)), [scrollParent]);

  useEffect(() => {
    if (scrollParent === null) return;
    const toTop = () => scrollParent.scrollTo({ top: 0, behavior: "smooth" });
    window.addEventListener(SCROLL_TO_TOP_EVENT, toTop);
    return () => window.removeEventListener(SCROLL_TO_TOP_EVENT, toTop);
  }, [scrollParent]);

  const addRecipe = () => {
    let id: RecipeId;
    try {
      id = createRecipe();
    } catch {
      return; // the store refused the insert: nothing opens
    }
    setRecipeId(id);
  };
  const clearFilters = () => {
    setTextSearch("");
    dispatch({ type: "clear" });
  };
  const openImportUrl = native ? () => setImportUrlOpen(true) : undefined;

  return (
    <ScrollParentContext value={scrollParent}>
      <OpenRecipeContext value={openRecipe}>
        <div ref={container} data-screen="Recipes" data-slot="recipes-screen" className="h-full overflow-x-hidden overflow-y-auto">
          <header
            data-slot="recipes-header"
            className="sticky top-0 z-30 flex flex-col gap-3 border-b bg-background/85 px-4 pt-[calc(0.5rem+var(--safe-top))] pb-3 backdrop-blur in-data-scrolling:bg-background in-data-scrolling:backdrop-filter-none md:px-6"
          >
            <RecipeSearchBar
              query={textSearch}
              onQueryChange={setTextSearch}
              quickFilters={filters.quickFilters}
              onQuickFiltersChange={(quickFilters) => dispatch({ type: "quick", quickFilters })}
              suggestions={suggestions}
              onAdvancedFiltersToggle={() => setShowAdvanced((s) => !s)}
              showAdvancedFilters={showAdvanced}
            />
            {showAdvanced && (
              <AdvancedRecipeFilters
                value={filters.advanced}
                onChange={(advanced) => dispatch({ type: "advanced", advanced })}
                onClear={() => dispatch({ type: "clear" })}
                allTags={allTags}
                onTagsOpen={refreshTags}
              />
            )}
            <div className="flex items-center justify-between gap-4">
              <div className="flex items-baseline gap-3">
                <h1 className="font-serif text-2xl">All Recipes</h1>
                <span data-slot="recipe-count" className="text-sm text-muted-foreground">
                  {recipeCountLabel(ids.length)}
                </span>
              </div>
              {!mobile && (
                <div className="flex items-center gap-2">
                  <RecipeSortControl value={sort.key} direction={sort.direction} onChange={(key, direction) => setSort({ key, direction })} />
                  <ViewModeToggle value={viewMode} onChange={setViewMode} />
                </div>
              )}
            </div>
            {mobile && categories.length > 0 && (
              <div data-slot="category-chips" className="-mx-4 flex gap-2 overflow-x-auto px-4 pb-1">
                {[{ id: null, name: "All" }, ...categories].map((c) => {
                  const current = c.id === null ? category === null : category === c.id;
                  return (
                    <Button
                      key={c.id ?? ""}
                      size="sm"
                      variant={current ? "default" : "outline"}
                      aria-pressed={current}
                      className="shrink-0 rounded-full"
                      onClick={() => setCategory(c.id === null || current ? null : c.id)}
                    >
                      {c.name}
                    </Button>
                  );
                })}
              </div>
            )}
          </header>
          {ids.length === 0 ? (
            <RecipesEmptyState
              hasFilters={hasActiveFilters(textSearch, filters)}
              onClearFilters={clearFilters}
              onCreate={addRecipe}
              onImport={() => setImportFileOpen(true)}
              {...(openImportUrl === undefined ? {} : { onImportUrl: openImportUrl })}
            />
          ) : viewMode === "list" ? (
            <RecipeListView recipeIds={ids} className={cn("m-6", floatingAdd && "mb-24")} />
          ) : (
            scrollParent !== null && (
              <div className={cn("p-4 pb-8", floatingAdd && "pb-24")}>
                <VirtuosoGrid
                  customScrollParent={scrollParent}
                  data={ids}
                  overscan={GRID_OVERSCAN_PX}
                  components={gridComponents}
                  computeItemKey={keyOf}
                  itemContent={card}
                  rangeChanged={noteRange}
                  {...(returning && cardsInReach > 0 ? { initialItemCount: Math.min(ids.length, cardsInReach) } : {})}
                />
              </div>
            )
          )}
          {floatingAdd && <FloatingAdd native={native} onCreate={addRecipe} onImportUrl={() => setImportUrlOpen(true)} />}
          <OnceOpened open={importFileOpen}>
            <importFileDialog.Component open={importFileOpen} onOpenChange={setImportFileOpen} />
          </OnceOpened>
          {native && (
            <OnceOpened open={importUrlOpen}>
              <importUrlDialog.Component open={importUrlOpen} onOpenChange={setImportUrlOpen} />
            </OnceOpened>
          )}
          {recipeId !== null && (
            <Suspense fallback={null}>
              <recipeSheet.Component key={recipeId} recipeId={recipeId} allRecipes={allIdSet} />
            </Suspense>
          )}
        </div>
      </OpenRecipeContext>
    </ScrollParentContext>
  );
}

const floating =
  "fixed right-4 bottom-[calc(4rem+env(safe-area-inset-bottom,0px)+0.75rem)] z-40 size-14 rounded-full shadow-lg [&_svg:not([class*='size-'])]:size-6";

function FloatingAdd({ native, onCreate, onImportUrl }: { readonly native: boolean; readonly onCreate: () => void; readonly onImportUrl: () => void }) {
  if (!native) {
    return (
      <Button aria-label="Add recipe" className={floating} onClick={onCreate}>
        <Plus aria-hidden />
      </Button>
    );
  }
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button aria-label="Add recipe" className={floating}>
          <Plus aria-hidden />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="end">
        <DropdownMenuItem onSelect={onCreate}>
          <Plus aria-hidden /> New Recipe
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={onImportUrl}>
          <LinkIcon aria-hidden /> Import from URL
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
