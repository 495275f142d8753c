// Cooking mode: one recipe, one step per page, over everything else. Paged by
// buttons, keys, dots and swipes; timers from the step's time phrases; the
// checklist scaled to the chosen servings; the screen kept on; the step saved
// on every change so reopening the recipe within four hours comes back to it.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { BookOpenIcon, ChevronLeftIcon, ChevronRightIcon, ListIcon, XIcon } from "lucide-react";
import { Badge } from "../foundation/badge.tsx";
import { EDGE_SWIPE_VIEWS, inEdgeZone, useEdgeSwipe } from "../foundation/edge-swipe.ts";
import { Button } from "../foundation/button.tsx";
import { ScrollArea } from "../foundation/scroll-area.tsx";
import { Sheet, SheetContent, SheetHeader, SheetTitle } from "../foundation/sheet.tsx";
import { loadCookingStep, saveCookingState } from "../foundation/session-state.ts";
import { useDeviceClass } from "../foundation/use-device-class.ts";
import { useRecipe, type RecipeDetail } from "../../model/recipes.ts";
import type { RecipeId } from "../../model/schema.ts";
import { ChecklistCount, IngredientChecklist, ServingsControl, TimersBar } from "./cooking-parts.tsx";
import { checklistLines, cookingRecipe, initialTargetServings, scalingRatio } from "./cooking-recipe.ts";
import { getCookingInlineUnits } from "./inline-units.ts";
import { clampStep } from "./paging.ts";
import { StepText, type StepTextProps } from "./step-text.tsx";
import { useCookingTimers } from "./use-cooking-timers.ts";
import { useStepPaging } from "./use-step-paging.ts";
import { useWakeLock } from "./use-wake-lock.ts";

export type CookingModeProps = {
  readonly recipeId: RecipeId;
  readonly onClose: () => void;
};

export function CookingMode({ recipeId, onClose }: CookingModeProps) {
  const recipe = useRecipe(recipeId);
  const close = useRef(onClose);
  close.current = onClose;
  const leave = useCallback(() => close.current(), []);
  const gone = recipe === null;
  useEffect(() => {
    if (gone) leave();
  }, [gone, leave]);
  if (recipe === null) return null;
  return <CookingView recipe={recipe} onClose={leave} />;
}

type Key = "next" | "previous" | "close" | "panel";

/** What a key does in cooking mode, if anything. */
export function cookingKey(key: string): Key | null {
  switch (key) {
    case "ArrowRight":
    case " ":
      return "next";
    case "ArrowLeft":
      return "previous";
    case "Escape":
      return "close";
    case "i":
    case "I":
      return "panel";
    default:
      return null;
  }
}

function CookingView({ recipe, onClose }: { readonly recipe: RecipeDetail; readonly onClose: () => void }) {
  const { id: recipeId, method, servings, ingredients } = recipe;
  const view = useMemo(() => cookingRecipe({ method, servings, ingredients }), [method, servings, ingredients]);
  const { steps, mentionsOf, checklist, baseServings } = view;
  const [showUnits] = useState(getCookingInlineUnits);
  const deviceClass = useDeviceClass();
  const mobile = deviceClass === "mobile";

  const [stepState, setStep] = useState(() => loadCookingStep(recipeId) ?? 0);
  const index = clampStep(stepState, steps.length);
  const last = index >= steps.length - 1;
  useEffect(() => saveCookingState(recipeId, index), [recipeId, index]);
  const goTo = useCallback((next: number) => setStep(clampStep(next, steps.length)), [steps.length]);

  const [panelOpen, setPanelOpen] = useState(false);
  const [checked, setChecked] = useState<ReadonlySet<string>>(() => new Set());
  const toggleChecked = useCallback(
    (id: string) =>
      setChecked((current) => {
        const next = new Set(current);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
    [],
  );
  const [target, setTarget] = useState(() => initialTargetServings(baseServings));
  const ratio = scalingRatio(baseServings, target);
  const lines = useMemo(() => checklistLines(checklist, baseServings, target), [checklist, baseServings, target]);

  const { timers, startTimer, pauseTimer, resetTimer, dismissTimer } = useCookingTimers();
  useWakeLock(true);

  const move = useRef({ index, count: steps.length, goTo, onClose });
  move.current = { index, count: steps.length, goTo, onClose };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = cookingKey(event.key);
      if (action === null) return;
      const { index: at, count, goTo: go, onClose: leave } = move.current;
      switch (action) {
        case "next":
          event.preventDefault();
          if (at < count - 1) go(at + 1);
          return;
        case "previous":
          event.preventDefault();
          if (at > 0) go(at - 1);
          return;
        case "close":
          // Only cooking mode leaves; the recipe sheet below stays open.
          event.preventDefault();
          event.stopPropagation();
          leave();
          return;
        case "panel":
          setPanelOpen((open) => !open);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const root = useRef<HTMLDivElement | null>(null);
  // Its touch events stop at this view, so the recipe sheet behind never takes them as its own edge swipe.
  const edgeSwipe = useEdgeSwipe(root, onClose, EDGE_SWIPE_VIEWS.cookingMode);
  const inEdge = useCallback((x: number) => {
    const left = root.current?.getBoundingClientRect().left ?? 0;
    return inEdgeZone(x - left, EDGE_SWIPE_VIEWS.cookingMode);
  }, []);
  const paging = useStepPaging({ index, count: steps.length, onIndex: goTo, isForeignTouch: inEdge });

  const summary = (
    <div className="flex flex-col gap-2">
      <ChecklistCount lines={lines} checked={checked} />
      <ServingsControl base={baseServings} target={target} onTarget={setTarget} />
    </div>
  );
  const checklistView = <IngredientChecklist lines={lines} checked={checked} onToggle={toggleChecked} />;

  return (
    <div
      ref={root}
      role="dialog"
      aria-modal="true"
      aria-label="Cooking mode"
      data-cooking-mode={recipeId}
      className="pointer-events-auto fixed inset-0 z-[60] flex flex-col bg-background text-foreground"
      {...edgeSwipe}
    >
      <header className="flex shrink-0 items-center gap-2 border-b px-3 pt-[calc(0.75rem+var(--safe-top))] pb-3 sm:px-4">
        <Button variant="ghost" size="icon" aria-label="Exit cooking mode" onClick={onClose}>
          <XIcon className="size-5" />
        </Button>
        <h2 className="min-w-0 flex-1 truncate font-serif text-lg font-semibold sm:text-xl">{recipe.title}</h2>
        <Button
          variant={panelOpen ? "default" : "outline"}
          size="sm"
          aria-label="Ingredients"
          aria-pressed={panelOpen}
          onClick={() => setPanelOpen((open) => !open)}
        >
          <ListIcon />
          <span className="hidden sm:inline">Ingredients</span>
        </Button>
      </header>
      <TimersBar timers={timers} onPause={pauseTimer} onReset={resetTimer} onDismiss={dismissTimer} />
      <div className="flex min-h-0 flex-1">
        {panelOpen && !mobile && (
          <aside data-slot="cooking-panel" className="flex w-72 shrink-0 flex-col gap-3 border-r p-4">
            <h3 className="font-serif text-lg font-semibold">Ingredients</h3>
            {summary}
            <ScrollArea className="min-h-0 flex-1">{checklistView}</ScrollArea>
          </aside>
        )}
        <div data-slot="cooking-steps" className="relative min-w-0 flex-1 touch-pan-y overflow-hidden" {...paging.areaHandlers}>
          {steps.length === 0 ? (
            <NoSteps />
          ) : (
            <div ref={paging.trackRef} data-slot="cooking-track" className="flex h-full will-change-transform">
              {steps.map((step) =>
                // Only the shown step and its neighbours have content: no swipe reaches further.
                Math.abs(step.index - index) <= 1 ? (
                  <StepPage
                    key={step.index}
                    step={step}
                    count={steps.length}
                    current={step.index === index}
                    detectedIngredients={mentionsOf(step.index)}
                    showUnits={showUnits}
                    scalingRatio={ratio}
                    onStartTimer={startTimer}
                    onToggleIngredient={toggleChecked}
                  />
                ) : (
                  <section key={step.index} data-slot="cooking-step" aria-hidden className="h-full w-full shrink-0" />
                ),
              )}
            </div>
          )}
        </div>
      </div>
      {steps.length > 1 && (
        <div ref={paging.dotsRef} data-slot="cooking-dots" className="flex shrink-0 items-center justify-center gap-1.5 py-3">
          {steps.map((step) => (
            <button
              key={step.index}
              type="button"
              aria-label={`Go to step ${step.index + 1}`}
              aria-current={step.index === index ? "step" : undefined}
              className="h-2 rounded-full bg-primary"
              onClick={() => goTo(step.index)}
            />
          ))}
        </div>
      )}
      <footer className="flex shrink-0 items-center justify-between gap-2 border-t px-4 pt-3 pb-[calc(0.75rem+env(safe-area-inset-bottom,0px))]">
        <Button variant="outline" disabled={index === 0} onClick={() => goTo(index - 1)}>
          <ChevronLeftIcon />
          Previous
        </Button>
        <span className="hidden text-sm text-muted-foreground lg:inline">Use arrow keys to navigate</span>
        {last ? (
          <Button onClick={onClose}>Done</Button>
        ) : (
          <Button onClick={() => goTo(index + 1)}>
            Next
            <ChevronRightIcon />
          </Button>
        )}
      </footer>
      {mobile && (
        <Sheet open={panelOpen} onOpenChange={setPanelOpen}>
          <SheetContent
            side="bottom"
            aria-describedby={undefined}
            data-slot="cooking-panel-sheet"
            overlayClassName="z-[70]"
            className="z-[70] h-[70vh] gap-3 rounded-t-2xl p-0"
          >
            <SheetHeader className="gap-3 px-4 pt-4 pb-0">
              <SheetTitle className="font-serif text-lg">Ingredients</SheetTitle>
              {summary}
            </SheetHeader>
            <ScrollArea className="min-h-0 flex-1">
              <div className="px-2 pb-[calc(1rem+env(safe-area-inset-bottom,0px))]">{checklistView}</div>
            </ScrollArea>
          </SheetContent>
        </Sheet>
      )}
    </div>
  );
}

function NoSteps() {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-muted-foreground">
      <BookOpenIcon className="mb-2 size-12 opacity-50" aria-hidden />
      <p className="font-serif text-xl text-foreground">No steps found</p>
      <p className="text-sm">This recipe doesn't have directions yet</p>
    </div>
  );
}

type StepPageProps = StepTextProps & { readonly count: number; readonly current: boolean };

// Memoised: a change of step redraws only the pages whose place changed.
const StepPage = memo(function StepPage({ count, current, ...text }: StepPageProps) {
  const { step } = text;
  return (
    <section
      data-slot="cooking-step"
      data-current={current || undefined}
      aria-hidden={!current}
      inert={!current}
      className="flex h-full w-full shrink-0 flex-col overflow-y-auto p-6 sm:p-12"
    >
      <div className="m-auto flex w-full max-w-[42rem] flex-col items-center gap-6">
        <Badge variant="secondary">{`Step ${step.index + 1} of ${count}`}</Badge>
        <p className="text-center font-serif text-xl leading-relaxed sm:text-2xl md:text-3xl">
          <StepText {...text} />
        </p>
      </div>
    </section>
  );
});
