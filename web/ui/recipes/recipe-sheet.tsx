// The sheet over the recipes screen while the address names a recipe. Every way
// of closing sets one flag: the sheet slides away at once and the address loses
// `recipeId` 300 ms later, if it still names this recipe. Writes still waiting
// run when it closes. A drag to the right from the sheet's left edge closes it too.
// The editor shows once what it reads has loaded: were it to wait inside the
// boundary instead, the framework would hold the revealed editor back for a while
// after the placeholder.
import { Suspense, useCallback, useEffect, useRef, useState } from "react";
import { useSearchParams } from "react-router";
import { flushPendingCalls } from "../foundation/delayed-call.ts";
import { EDGE_SWIPE_VIEWS, useEdgeSwipe } from "../foundation/edge-swipe.ts";
import { Sheet, SheetContent } from "../foundation/sheet.tsx";
import { loadRecipeForEditing, useDeleteRecipe } from "../../model/recipes.ts";
import { RecipeId, type AppSchema } from "../../model/schema.ts";
import { useQuenli } from "../../store/client/index.ts";
import { recipeImagesQuery } from "./images/index.ts";
import { RecipeEditor, RecipeEditorSkeleton } from "./recipe-editor.tsx";

export type RecipeSheetProps = {
  readonly recipeId: string;
  readonly allRecipes: ReadonlySet<string>;
};

export const SHEET_UNMOUNT_DELAY_MS = 300;

// Controls marked so handle Escape themselves (the tag input closes its panel).
const keepsEscape = (target: EventTarget | null) => target instanceof Element && target.closest("[data-keeps-escape]") !== null;

function LiveEditor({ recipeId, onClose }: { readonly recipeId: RecipeId; readonly onClose: () => void }) {
  const onDelete = useDeleteRecipe(recipeId);
  return <RecipeEditor recipeId={recipeId} onClose={onClose} onDelete={onDelete} />;
}

/** True once every load `start` gave (on the first render) has settled; failures show where they are read. */
function useLoadsSettled(start: () => readonly Promise<unknown>[]): boolean {
  const [loads] = useState(start);
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    let current = true;
    void Promise.allSettled(loads).then(() => current && setSettled(true));
    return () => {
      current = false;
    };
  }, [loads]);
  return settled;
}

export function RecipeSheet({ recipeId, allRecipes }: RecipeSheetProps) {
  const store = useQuenli<AppSchema>();
  const loaded = useLoadsSettled(() =>
    RecipeId.is(recipeId) ? [...loadRecipeForEditing(store, recipeId), store.loadQuery(recipeImagesQuery(store, recipeId))] : [],
  );
  const [closing, setClosing] = useState(false);
  const [, setParams] = useSearchParams();
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current !== null) clearTimeout(timer.current);
  }, []);

  const close = useCallback(() => {
    if (timer.current !== null) return;
    flushPendingCalls();
    setClosing(true);
    timer.current = setTimeout(() => {
      setParams(
        (params) => {
          if (params.get("recipeId") !== recipeId) return params;
          const next = new URLSearchParams(params);
          next.delete("recipeId");
          return next;
        },
        { replace: false },
      );
    }, SHEET_UNMOUNT_DELAY_MS);
  }, [recipeId, setParams]);

  const content = useRef<HTMLDivElement>(null);
  const edgeSwipe = useEdgeSwipe(content, close, EDGE_SWIPE_VIEWS.recipeSheet);

  const live = RecipeId.is(recipeId) && allRecipes.has(recipeId);
  return (
    <Sheet open={!closing} onOpenChange={(open) => !open && close()}>
      <SheetContent
        ref={content}
        {...edgeSwipe}
        side="right"
        aria-describedby={undefined}
        data-recipe-sheet={recipeId}
        className="w-full touch-pan-y gap-0 p-0 sm:max-w-full lg:max-w-[48rem] [&>[data-slot=sheet-close-button]]:hidden"
        onOpenAutoFocus={(event) => event.preventDefault()}
        onPointerDownOutside={(event) => event.preventDefault()}
        onInteractOutside={(event) => event.preventDefault()}
        onOverlayClick={close}
        onEscapeKeyDown={(event) => {
          if (keepsEscape(event.target)) event.preventDefault();
        }}
      >
        {live && loaded ? (
          <Suspense fallback={<RecipeEditorSkeleton />}>
            <LiveEditor recipeId={recipeId} onClose={close} />
          </Suspense>
        ) : (
          <RecipeEditorSkeleton />
        )}
      </SheetContent>
    </Sheet>
  );
}
