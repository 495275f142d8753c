// The in-place recipe editor: every field writes itself shortly after the user
// stops typing, the rating and tags at once. Also the door to the recipe's
// actions: cooking, the grocery list, the meal plan, printing, copying, deleting.
import { memo, useEffect, useId, useRef, useState, type ReactNode } from "react";
import { CalendarPlusIcon, ChefHatIcon, CopyIcon, MoreHorizontalIcon, PrinterIcon, ShoppingCartIcon, Trash2Icon } from "lucide-react";
import { Button } from "../foundation/button.tsx";
import { CollapsibleSection } from "../foundation/collapsible.tsx";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../foundation/dropdown-menu.tsx";
import { Label } from "../foundation/label.tsx";
import { ScrollArea } from "../foundation/scroll-area.tsx";
import { clearCookingState, loadCookingStep } from "../foundation/session-state.ts";
import { SheetHeader, SheetTitle } from "../foundation/sheet.tsx";
import { Skeleton } from "../foundation/skeleton.tsx";
import { toast } from "../foundation/toast.tsx";
import { useDeviceClass } from "../foundation/use-device-class.ts";
import { CookingMode } from "../cooking/cooking-mode.tsx";
import { AddToGroceryListDialog } from "../groceries/add-to-grocery-list-dialog.tsx";
import { ScheduleMealDialog } from "../planning/schedule-meal-dialog.tsx";
import { useRecipe, useUpdateRecipe, type RecipeDetail } from "../../model/recipes.ts";
import type { RecipeId } from "../../model/schema.ts";
import { RecipeImageThumbnail, RecipeImageUploadTile } from "./images/index.ts";
import { IngredientsEditor } from "./ingredients-editor.tsx";
import { MethodEditor, MethodEditorToolbar } from "./method-editor.tsx";
import { printRecipe, recipeToText } from "./print-recipe.ts";
import { RatingStars } from "./rating-stars.tsx";
import { GrowingTextarea, RecipeTimesEditor, SourceUrlField, useColumnWriter } from "./recipe-fields.tsx";
import { RecipeTagEditor } from "./recipe-tag-editor.tsx";
import { titleEmptyMessage, titleProblem } from "./recipe-editing.ts";
import { useReportRefusedText } from "./refused-text.tsx";

export type RecipeEditorProps = {
  readonly recipeId: RecipeId;
  readonly onClose: () => void;
  readonly onDelete: () => void | Promise<void>;
};

/** An image block, a title bar, a short bar and three field bars. */
export function RecipeEditorSkeleton() {
  return (
    <div data-slot="recipe-editor-skeleton" className="flex flex-col gap-4 p-6 pt-[calc(1.5rem+var(--safe-top))]">
      <SheetTitle className="sr-only">Edit Recipe</SheetTitle>
      <Skeleton className="aspect-square w-full sm:w-40" />
      <Skeleton className="h-8 w-3/4" />
      <Skeleton className="h-5 w-1/3" />
      <Skeleton className="h-10 w-full" />
      <Skeleton className="h-10 w-full" />
      <Skeleton className="h-10 w-full" />
    </div>
  );
}

/** Writes the recipe as text to the clipboard; a refused clipboard shows nothing. */
export function copyRecipeText(recipe: RecipeDetail): Promise<void> {
  return navigator.clipboard.writeText(recipeToText(recipe)).then(
    () => toast.success("Recipe copied to clipboard"),
    () => {},
  );
}

type Actions = {
  readonly onCook: () => void;
  readonly onGrocery: () => void;
  readonly onSchedule: () => void;
  readonly onPrint: () => void;
  readonly onCopy: () => void;
  readonly onDelete: () => void;
};

function ActionBar({ onCook, onGrocery, onSchedule, onPrint, onCopy, onDelete }: Actions) {
  return (
    <div data-slot="recipe-actions" className="flex items-center gap-2">
      <Button size="sm" onClick={onCook}>
        <ChefHatIcon />
        Cook
      </Button>
      <Button variant="outline" size="icon-sm" aria-label="Add to grocery list" title="Add to grocery list" onClick={onGrocery}>
        <ShoppingCartIcon />
      </Button>
      <Button variant="outline" size="icon-sm" aria-label="Schedule on meal plan" title="Schedule on meal plan" onClick={onSchedule}>
        <CalendarPlusIcon />
      </Button>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="icon-sm" aria-label="More options">
            <MoreHorizontalIcon />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuItem onSelect={onGrocery}>
            <ShoppingCartIcon />
            Add to Grocery List
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={onSchedule}>
            <CalendarPlusIcon />
            Schedule on Meal Plan
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={onPrint}>
            <PrinterIcon />
            Print Recipe
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={onCopy}>
            <CopyIcon />
            Copy as Text
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem className="text-destructive focus:text-destructive [&_svg]:!text-destructive" onSelect={onDelete}>
            <Trash2Icon />
            Delete Recipe
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

// Memoised: it reads only the recipe of the moment the editor appeared, so a
// stored write (each typed field's, a second after typing) does not render the
// editors inside it again.
const Sections = memo(function Sections({ recipe }: { readonly recipe: RecipeDetail }) {
  const writeUrl = useColumnWriter(recipe.id, "url");
  return (
    <div className="flex flex-col gap-3">
      <CollapsibleSection title="Prep & Cook Times">
        <RecipeTimesEditor recipeId={recipe.id} />
      </CollapsibleSection>
      <CollapsibleSection title="Source & Tags">
        <div className="flex flex-col gap-4">
          <div className="flex flex-col gap-1.5">
            <Label>Source URL</Label>
            <SourceUrlField defaultValue={recipe.url ?? ""} placeholder="https://..." onChange={(e) => writeUrl(e.target.value)} />
          </div>
          <div className="flex flex-col gap-1.5">
            <Label>Tags</Label>
            <RecipeTagEditor recipeId={recipe.id} />
          </div>
        </div>
      </CollapsibleSection>
      <CollapsibleSection title="Ingredients" defaultOpen>
        <IngredientsEditor recipeId={recipe.id} />
      </CollapsibleSection>
      <CollapsibleSection title="Method" defaultOpen>
        <MethodEditor recipeId={recipe.id} initialHtml={recipe.method}>
          <MethodEditorToolbar />
        </MethodEditor>
      </CollapsibleSection>
    </div>
  );
});

type Heading = { readonly recipe: RecipeDetail; readonly initial: RecipeDetail; readonly showDescription: boolean };

type LayoutProps = Omit<Heading, "showDescription"> & { readonly actions: ReactNode; readonly sections: ReactNode };

const fitsTitle = (text: string) => titleProblem(text) === null;

function TitleBlock({ recipe, initial, showDescription }: Heading) {
  const update = useUpdateRecipe(recipe.id);
  const writeTitle = useColumnWriter(recipe.id, "title", undefined, fitsTitle);
  const writeDescription = useColumnWriter(recipe.id, "description", (text) => (text === "" ? null : text));
  const [problem, setProblem] = useState<string | null>(null);
  const problemId = useId();
  const block = useRef<HTMLDivElement>(null);
  // A title too long is typed text the store refuses; an empty one loses nothing.
  useReportRefusedText(
    problem === null || problem === titleEmptyMessage
      ? null
      : {
          message: problem,
          focus: () => block.current?.querySelector("textarea")?.focus(),
          // Nothing waits to be written: the stored title stays.
          discard: () => undefined,
        },
  );
  return (
    <div ref={block} className="flex min-w-0 flex-1 flex-col gap-2">
      <GrowingTextarea
        aria-label="Recipe Title"
        placeholder="Recipe Title"
        defaultValue={initial.title}
        aria-invalid={problem !== null || undefined}
        aria-describedby={problem === null ? undefined : problemId}
        className="rounded-sm font-serif font-semibold leading-tight aria-invalid:ring-2 aria-invalid:ring-destructive/40"
        onChange={(e) => {
          setProblem(titleProblem(e.target.value));
          writeTitle(e.target.value);
        }}
      />
      {problem !== null && (
        <p id={problemId} role="alert" className="text-xs text-destructive">
          {problem}
        </p>
      )}
      <RatingStars size="md" rating={recipe.rating} onChange={(rating) => update({ rating })} />
      {showDescription && (
        <GrowingTextarea
          aria-label="Description"
          placeholder="Add a description..."
          defaultValue={initial.description ?? ""}
          className="text-sm text-muted-foreground"
          onChange={(e) => writeDescription(e.target.value)}
        />
      )}
    </div>
  );
}

const ImageTile = ({ recipe }: { readonly recipe: RecipeDetail }) =>
  recipe.images.length > 0 ? <RecipeImageThumbnail recipeId={recipe.id} /> : <RecipeImageUploadTile recipeId={recipe.id} />;

// One tree for both layouts, switched by classes: a phone-width crossing keeps
// the title being typed, its focus and every section's state. Only the actions
// move, between the header and the scrolled column.
function EditorLayout({ recipe, initial, actions, sections, mobile }: LayoutProps & { readonly mobile: boolean }) {
  return (
    <div className={mobile ? "relative h-full" : "contents"}>
      <SheetTitle className="sr-only">Edit Recipe</SheetTitle>
      {mobile ? (
        <div aria-hidden className="pointer-events-none absolute inset-x-0 top-0 z-10 h-[calc(var(--safe-top)+1rem)] bg-gradient-to-b from-background to-transparent" />
      ) : (
        <SheetHeader className="flex-row items-center justify-between border-b px-6 pt-[calc(1rem+var(--safe-top))]">{actions}</SheetHeader>
      )}
      <ScrollArea className={mobile ? "h-full" : "h-[calc(100vh-5rem)]"}>
        <div className={mobile ? "h-[calc(0.5rem+var(--safe-top))]" : "hidden"} />
        <div className={mobile ? "flex flex-col gap-4 px-4" : "flex flex-col gap-6 px-6 pt-6"}>
          <div className={mobile ? "contents" : "flex flex-col gap-4 sm:flex-row"}>
            <ImageTile recipe={recipe} />
            <TitleBlock recipe={recipe} initial={initial} showDescription={!mobile || Boolean(initial.description)} />
          </div>
          {mobile ? actions : null}
          {sections}
        </div>
        <div className={mobile ? "h-[calc(1rem+env(safe-area-inset-bottom))]" : "h-20"} />
      </ScrollArea>
    </div>
  );
}

export function RecipeEditor({ recipeId, onClose, onDelete }: RecipeEditorProps) {
  const recipe = useRecipe(recipeId);
  // The texts shown are those of the moment the editor appears.
  const [initial] = useState(recipe);
  const deviceClass = useDeviceClass();
  const [cooking, setCooking] = useState(() => loadCookingStep(recipeId) !== null);
  const [groceryOpen, setGroceryOpen] = useState(false);
  const [scheduleOpen, setScheduleOpen] = useState(false);
  const gone = recipe === null;
  useEffect(() => {
    if (gone) onClose();
  }, [gone, onClose]);
  if (recipe === null || initial === null) return null;

  const actions = (
    <ActionBar
      onCook={() => setCooking(true)}
      onGrocery={() => setGroceryOpen(true)}
      onSchedule={() => setScheduleOpen(true)}
      onPrint={() => printRecipe(recipe)}
      onCopy={() => void copyRecipeText(recipe)}
      onDelete={() => {
        void onDelete();
        onClose();
      }}
    />
  );
  const sections = <Sections recipe={initial} />;
  return (
    <div data-slot="recipe-editor" data-layout={deviceClass === "mobile" ? "mobile" : "wide"} className="flex h-full animate-fade-in flex-col">
      <EditorLayout recipe={recipe} initial={initial} actions={actions} sections={sections} mobile={deviceClass === "mobile"} />
      <AddToGroceryListDialog
        open={groceryOpen}
        onOpenChange={setGroceryOpen}
        recipeId={recipeId}
        recipeName={recipe.title}
        ingredients={recipe.ingredients}
      />
      <ScheduleMealDialog open={scheduleOpen} onOpenChange={setScheduleOpen} recipeId={recipeId} recipeName={recipe.title} />
      {cooking && (
        <CookingMode
          recipeId={recipeId}
          onClose={() => {
            clearCookingState();
            setCooking(false);
          }}
        />
      )}
    </div>
  );
}
