// The magazines screen: the user's stored magazines and the generated ones as
// cover cards, the reader over them, and the dialogs the reader opens.

import { Suspense, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { BookOpen, Plus } from "lucide-react";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  Button,
  ScrollArea,
  Separator,
  buttonVariants,
} from "../foundation/index.ts";
import { ErrorBoundary } from "../foundation/error-boundary.tsx";
import { AddToGroceryListDialog } from "../groceries/add-to-grocery-list-dialog.tsx";
import { ScheduleMealDialog } from "../planning/schedule-meal-dialog.tsx";
import type { RecipeSummary } from "../../model/recipe-search.ts";
import type { CollectionId } from "../../model/schema.ts";
import { AutoMagazineCard, MagazineCardPlaceholder, ManualMagazineCard, SmartMagazineCard } from "./magazine-cards.tsx";
import { useAutoMagazines, useCollections, useDeleteCollection } from "./magazine-data.ts";
import { MagazineReader } from "./magazine-reader.tsx";
import { SmartMagazineDialog } from "./smart-magazine-dialog.tsx";

/** The magazine in the reader; its recipes are taken at opening and kept while it is read. */
export type OpenMagazine = {
  readonly title: string;
  readonly description?: string | undefined;
  readonly recipes: readonly RecipeSummary[];
  readonly collectionId?: CollectionId;
};

export function MagazinesScreen() {
  return (
    <ErrorBoundary level="page">
      <Magazines />
    </ErrorBoundary>
  );
}

const gridClasses = "grid grid-cols-3 gap-3 sm:grid-cols-4 md:grid-cols-5 lg:grid-cols-6 xl:grid-cols-7";

function Section({ title, children }: { readonly title: string; readonly children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-xs font-semibold tracking-widest text-muted-foreground uppercase">{title}</h2>
      <div className={gridClasses}>{children}</div>
    </section>
  );
}

const ignoreCreated = () => undefined;

/** Suspends until the stored magazines are loaded. */
function Magazines() {
  const navigate = useNavigate();
  const collections = useCollections();
  const generated = useAutoMagazines();
  const [creating, setCreating] = useState(false);
  const [reading, setReading] = useState<{ readonly magazine: OpenMagazine; readonly opening: number } | null>(null);
  const [groceryRecipe, setGroceryRecipe] = useState<RecipeSummary | null>(null);
  const [scheduleRecipe, setScheduleRecipe] = useState<RecipeSummary | null>(null);
  const [toDelete, setToDelete] = useState<CollectionId | null>(null);

  const open = (magazine: OpenMagazine) => setReading((r) => ({ magazine, opening: (r?.opening ?? 0) + 1 }));
  const stored = collections.length > 0;
  const discover = generated.length > 0;
  const current = reading?.magazine;
  const deletable = current?.collectionId;

  return (
    <div data-screen="Magazines" className="flex h-full min-h-0 flex-col">
      <header className="flex items-center justify-between px-6 pt-[calc(1.5rem+var(--safe-top))] pb-4">
        <h1 className="font-serif text-2xl font-bold">Magazines</h1>
        <Button size="sm" onClick={() => setCreating(true)}>
          <Plus />
          New
        </Button>
      </header>
      <ScrollArea className="min-h-0 flex-1">
        <div className="flex flex-col gap-6 px-6 pb-8">
          {stored && (
            <Section title="Your Magazines">
              {collections.map((collection) => {
                const openStored = (recipes: readonly RecipeSummary[]) =>
                  open({ title: collection.name, description: collection.description, recipes, collectionId: collection.id });
                return collection.isSmart ? (
                  <SmartMagazineCard key={collection.id} collection={collection} onClick={openStored} />
                ) : (
                  <Suspense key={collection.id} fallback={<MagazineCardPlaceholder />}>
                    <ManualMagazineCard collection={collection} onClick={openStored} />
                  </Suspense>
                );
              })}
            </Section>
          )}
          {stored && discover && <Separator />}
          {discover && (
            <Section title="Discover">
              {generated.map((magazine, i) => (
                // Two spellings of one tag share an id.
                <AutoMagazineCard
                  key={`${magazine.id}:${i}`}
                  name={magazine.name}
                  description={magazine.description}
                  recipes={magazine.recipes}
                  onClick={() => open({ title: magazine.name, description: magazine.description, recipes: magazine.recipes })}
                />
              ))}
            </Section>
          )}
          {!stored && !discover && (
            <div className="flex flex-col items-center gap-3 py-20 text-center">
              <BookOpen className="size-16 text-muted-foreground/30" aria-hidden />
              <h2 className="font-serif text-xl font-semibold">No magazines yet</h2>
              <p className="max-w-sm text-sm text-muted-foreground">
                Create your own magazine by selecting recipes, or add more recipes with tags to see auto-generated magazines.
              </p>
              <Button className="mt-2" onClick={() => setCreating(true)}>
                <Plus />
                Create Your First Magazine
              </Button>
            </div>
          )}
        </div>
      </ScrollArea>

      <SmartMagazineDialog open={creating} onOpenChange={setCreating} onCreated={ignoreCreated} />

      {reading !== null && current !== undefined && (
        <MagazineReader
          key={reading.opening}
          title={current.title}
          description={current.description}
          recipes={current.recipes}
          onClose={() => setReading(null)}
          onRecipeClick={(id) => navigate(`/recipes?recipeId=${encodeURIComponent(id)}`)}
          onAddToGroceries={setGroceryRecipe}
          onScheduleMeal={setScheduleRecipe}
          onDelete={
            deletable === undefined
              ? undefined
              : () => {
                  setReading(null);
                  setToDelete(deletable);
                }
          }
        />
      )}

      {groceryRecipe !== null && (
        <AddToGroceryListDialog
          open
          onOpenChange={(o) => !o && setGroceryRecipe(null)}
          recipeId={groceryRecipe.id}
          recipeName={groceryRecipe.title}
          ingredients={groceryRecipe.ingredients.map((item) => ({ item }))}
        />
      )}
      {scheduleRecipe !== null && (
        <ScheduleMealDialog open onOpenChange={(o) => !o && setScheduleRecipe(null)} recipeId={scheduleRecipe.id} recipeName={scheduleRecipe.title} />
      )}
      {toDelete !== null && <DeleteMagazineAlert collectionId={toDelete} onDone={() => setToDelete(null)} />}
    </div>
  );
}

function DeleteMagazineAlert({ collectionId, onDone }: { readonly collectionId: CollectionId; readonly onDone: () => void }) {
  const remove = useDeleteCollection(collectionId);
  return (
    <AlertDialog open onOpenChange={(o) => !o && onDone()}>
      <AlertDialogContent>
        <AlertDialogHeader>
          <AlertDialogTitle>Delete Magazine</AlertDialogTitle>
          <AlertDialogDescription>
            Are you sure you want to delete this magazine? This action cannot be undone. The recipes themselves will not be deleted.
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction
            className={buttonVariants({ variant: "destructive" })}
            onClick={() => {
              remove();
              onDone();
            }}
          >
            Delete
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
