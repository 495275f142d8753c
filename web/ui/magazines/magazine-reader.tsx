// The full-window reader: a cover and one page per recipe side by side in a
// strip, turned by keys, buttons and swipes. The strip's transform is written
// straight to its element, so a drag renders nothing; only a settled turn
// changes state. Closing lets the sheet slide out before the caller hears of it.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type TouchEvent } from "react";
import { Button, Sheet, SheetContent, SheetTitle, cn } from "../foundation/index.ts";
import { XIcon } from "lucide-react";
import { EDGE_SWIPE_VIEWS, edgeSwipeIntent, inEdgeZone, useEdgeSwipe } from "../foundation/edge-swipe.ts";
import type { RecipeSummary } from "../../model/recipe-search.ts";
import type { RecipeId } from "../../model/schema.ts";
import { coverImageOf } from "./magazine-cards.tsx";
import { MagazineCover } from "./magazine-cover.tsx";
import { MagazineRecipePage } from "./magazine-recipe-page.tsx";
import {
  CLOSE_ACTION_DELAY_MS,
  COVER_PAGE,
  dragFraction,
  existingPage,
  pageAfterRelease,
  pageIndicator,
  readerKeyFor,
  stripTransform,
  stripTransition,
  swipeDirection,
} from "./reader-rules.ts";

export type MagazineReaderProps = {
  readonly title: string;
  readonly description?: string | undefined;
  readonly recipes: readonly RecipeSummary[];
  readonly onClose: () => void;
  readonly onRecipeClick: (recipeId: RecipeId) => void;
  readonly onAddToGroceries: (recipe: RecipeSummary) => void;
  readonly onScheduleMeal: (recipe: RecipeSummary) => void;
  readonly onDelete?: (() => void) | undefined;
};

// Pages this far from the current one keep their content; the rest are empty
// boxes of the same size, so a long magazine reads no pictures it does not show.
const RENDERED_NEIGHBOURS = 2;

type Touch = {
  x: number;
  y: number;
  /** Began in the edge zone and may still become an edge drag. */
  edge: boolean;
  /** Taken by the edge swipe: no page swipe. */
  edgeDrag: boolean;
  direction: "undecided" | "horizontal" | "vertical";
  fraction: number;
};

const isEditable = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.isContentEditable || target.closest("input, textarea, select, [contenteditable='true']") !== null);

export function MagazineReader({ title, description, recipes, onClose, onRecipeClick, onAddToGroceries, onScheduleMeal, onDelete }: MagazineReaderProps) {
  const count = recipes.length;
  const [page, setPage] = useState(COVER_PAGE);
  const [closing, setClosing] = useState(false);
  const sheet = useRef<HTMLDivElement | null>(null);
  const strip = useRef<HTMLDivElement | null>(null);
  const pageNow = useRef(page);
  const touch = useRef<Touch | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const actions = useRef({ onClose, onDelete });
  useEffect(() => {
    actions.current = { onClose, onDelete };
  });
  useEffect(() => () => clearTimeout(closeTimer.current), []);

  const place = useCallback((at: number, fraction: number, animated: boolean) => {
    const el = strip.current;
    if (el === null) return;
    el.style.transition = stripTransition(animated);
    el.style.transform = stripTransform(at, fraction);
  }, []);

  // Settled moves animate; the first placement does not.
  const placed = useRef(false);
  useLayoutEffect(() => {
    pageNow.current = page;
    place(page, 0, placed.current);
    placed.current = true;
  }, [page, place]);

  const goTo = useCallback(
    (target: number) => {
      const next = existingPage(target, count);
      if (next === null) return;
      if (next === pageNow.current) place(next, 0, true);
      else setPage(next);
    },
    [count, place],
  );

  const closeWith = useCallback(
    (action: "close" | "delete") => {
      if (closing) return;
      setClosing(true);
      closeTimer.current = setTimeout(() => {
        const { onClose: close, onDelete: remove } = actions.current;
        if (action === "delete" && remove !== undefined) remove();
        else close();
      }, CLOSE_ACTION_DELAY_MS);
    },
    [closing],
  );

  useEffect(() => {
    if (closing) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const target = event.target;
      const fromReader = target === document.body || (target instanceof Node && sheet.current?.contains(target) === true);
      const action = readerKeyFor({ key: event.key, defaultPrevented: event.defaultPrevented, fromEditable: isEditable(target), fromReader });
      if (action === null) return;
      event.preventDefault();
      if (action === "close") closeWith("close");
      else goTo(pageNow.current + (action === "next" ? 1 : -1));
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [closing, closeWith, goTo]);

  const edge = useEdgeSwipe(sheet, () => closeWith("close"), EDGE_SWIPE_VIEWS.magazineReader);

  const onTouchStart = (event: TouchEvent) => {
    edge.onTouchStart(event);
    const t = event.touches[0];
    const el = sheet.current;
    if (t === undefined || el === null || event.touches.length > 1) {
      touch.current = null;
      return;
    }
    const offset = t.clientX - el.getBoundingClientRect().left;
    touch.current = { x: t.clientX, y: t.clientY, edge: inEdgeZone(offset, EDGE_SWIPE_VIEWS.magazineReader), edgeDrag: false, direction: "undecided", fraction: 0 };
  };

  const onTouchMove = (event: TouchEvent) => {
    edge.onTouchMove(event);
    const g = touch.current;
    const t = event.touches[0];
    if (g === null || t === undefined || g.edgeDrag) return;
    const dx = t.clientX - g.x;
    const dy = t.clientY - g.y;
    if (g.edge) {
      const intent = edgeSwipeIntent(dx, dy, EDGE_SWIPE_VIEWS.magazineReader.startDistance);
      if (intent === "drag") {
        g.edgeDrag = true;
        if (g.direction === "horizontal") place(pageNow.current, 0, true);
        return;
      }
      if (intent === "vertical") g.edge = false;
    }
    if (g.direction === "undecided") g.direction = swipeDirection(dx, dy);
    if (g.direction !== "horizontal") return;
    g.fraction = dragFraction(dx, sheet.current?.clientWidth ?? 0, pageNow.current, count);
    place(pageNow.current, g.fraction, false);
  };

  const onTouchEnd = (event: TouchEvent) => {
    edge.onTouchEnd(event);
    const g = touch.current;
    touch.current = null;
    if (g === null || g.edgeDrag || g.direction !== "horizontal") return;
    goTo(pageAfterRelease(g.fraction, pageNow.current, count));
  };

  const onTouchCancel = (event: TouchEvent) => {
    edge.onTouchCancel(event);
    const g = touch.current;
    touch.current = null;
    if (g !== null && g.direction === "horizontal" && !g.edgeDrag) place(pageNow.current, 0, true);
  };

  const indicator = pageIndicator(page, count);
  const near = (index: number) => Math.abs(index - page) <= RENDERED_NEIGHBOURS;

  return (
    <Sheet open={!closing} onOpenChange={(open) => !open && closeWith("close")}>
      <SheetContent
        ref={sheet}
        side="right"
        showCloseButton={false}
        aria-describedby={undefined}
        data-slot="magazine-reader"
        onPointerDownOutside={(e) => e.preventDefault()}
        onInteractOutside={(e) => e.preventDefault()}
        onTouchStart={onTouchStart}
        onTouchMove={onTouchMove}
        onTouchEnd={onTouchEnd}
        onTouchCancel={onTouchCancel}
        className="w-full gap-0 overflow-hidden border-l-0 p-0 sm:max-w-none"
      >
        <SheetTitle className="sr-only">{title}</SheetTitle>
        {/* Escape and the edge swipe close it too; a mouse needs something to press. */}
        <Button
          variant="outline"
          size="icon"
          aria-label="Close magazine"
          title="Close magazine"
          data-slot="magazine-close"
          className="absolute top-[calc(0.75rem+var(--safe-top))] left-3 z-20 rounded-full bg-background/90 shadow-sm"
          onClick={() => closeWith("close")}
        >
          <XIcon />
        </Button>
        <div ref={strip} data-slot="magazine-strip" className="flex min-h-0 w-full flex-1 touch-pan-y will-change-transform">
          <div className="h-full w-full shrink-0" data-page={COVER_PAGE} inert={page !== COVER_PAGE}>
            <MagazineCover
              title={title}
              description={description}
              recipeCount={count}
              coverImage={coverImageOf(recipes)}
              onStart={() => goTo(0)}
              onDelete={onDelete === undefined ? undefined : () => closeWith("delete")}
            />
          </div>
          {recipes.map((recipe, index) => (
            <div key={`${index}:${recipe.id}`} className="h-full w-full shrink-0" data-page={index} inert={page !== index}>
              {near(index) && (
                <MagazineRecipePage
                  recipe={recipe}
                  pageNumber={index + 1}
                  onClick={() => onRecipeClick(recipe.id)}
                  onAddToGroceries={() => onAddToGroceries(recipe)}
                  onScheduleMeal={() => onScheduleMeal(recipe)}
                />
              )}
            </div>
          ))}
        </div>
        {/* A strip of its own below the pages, so it never lies over a page's text. */}
        <div
          data-slot="magazine-page-indicator"
          className="pointer-events-none flex h-[calc(2rem+env(safe-area-inset-bottom))] shrink-0 items-start justify-center border-t bg-background pt-2.5"
        >
          {indicator.kind === "dots" ? (
            <div className="flex items-center gap-1.5">
              {Array.from({ length: indicator.count }, (_, i) => (
                <span
                  key={i}
                  data-current={i === indicator.current}
                  className={cn(
                    "h-1.5 rounded-full transition-all duration-300",
                    i === indicator.current ? "w-4 bg-primary" : "w-1.5 bg-muted-foreground/30",
                  )}
                />
              ))}
            </div>
          ) : (
            <span className="text-xs text-muted-foreground tabular-nums">{indicator.text}</span>
          )}
        </div>
      </SheetContent>
    </Sheet>
  );
}
