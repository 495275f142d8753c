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
import { TypingHoldScope } from "../foundation/typing-hold.tsx";
import { ConfirmDialog } from "../foundation/confirm-dialog.tsx";
import { RefusedTextScope, discardQuestion, useRefusedTextRegistry, type RefusedText } from "./refused-text.tsx";
import { loadRecipeForEditing, useDeleteRecipe, useRestoreRecipe } from "../../model/recipes.ts";
import { toast } from "../foundation/toast.tsx";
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

export const RECIPE_UNDO_MS = 10_000;

// One click deletes, everywhere at once; the notice that follows can take it back.
function LiveEditor({ recipeId, onClose }: { readonly recipeId: RecipeId; readonly onClose: () => void }) {
  const deleteRecipe = useDeleteRecipe(recipeId);
  const restore = useRestoreRecipe();
  const onDelete = useCallback(async () => {
    const deleted = await deleteRecipe();
    toast.info("Recipe deleted", { duration: RECIPE_UNDO_MS, action: { label: "Undo", onClick: () => restore(deleted) } });
  }, [deleteRecipe, restore]);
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

  const refused = useRefusedTextRegistry();
  const [asking, setAsking] = useState<readonly RefusedText[] | null>(null);

  const closeNow = useCallback(() => {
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

  // Text the store refuses is not closed away without a word: the sheet asks first.
  const close = useCallback(() => {
    if (timer.current !== null) return;
    flushPendingCalls();
    const held = refused.registry.list();
    if (held.length > 0) setAsking(held);
    else closeNow();
  }, [closeNow, refused.registry]);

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
        <TypingHoldScope>
          <RefusedTextScope registry={refused.registry}>
            {live && loaded ? (
              <Suspense fallback={<RecipeEditorSkeleton />}>
                {/* The editor closes the sheet only once the recipe is gone: nothing is left to keep. */}
                <LiveEditor recipeId={recipeId} onClose={closeNow} />
              </Suspense>
            ) : (
              <RecipeEditorSkeleton />
            )}
          </RefusedTextScope>
        </TypingHoldScope>
        {/* Gone at once on an answer: while it faded out it would take the next Escape from the sheet. */}
        {asking !== null && (
          <ConfirmDialog
            open
            title={discardQuestion}
            description={asking.map((refusal) => refusal.message).join(" ")}
            action="Discard"
            actionClassName="bg-destructive text-white hover:bg-destructive/90"
            onCancel={() => {
              const first = asking[0];
              setAsking(null);
              // After the dialog has handed the focus back.
              setTimeout(() => first?.focus(), 0);
            }}
            onConfirm={() => {
              asking.forEach((refusal) => refusal.discard());
              setAsking(null);
              closeNow();
            }}
          />
        )}
      </SheetContent>
    </Sheet>
  );
}
