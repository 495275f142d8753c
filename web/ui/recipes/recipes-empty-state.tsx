// What the screen shows when nothing is listed: a way out of the filters, or
// the ways to get a first recipe.

import { BookOpen, FileUp, Link, Plus } from "lucide-react";
import { Button } from "../foundation/index.ts";

export type RecipesEmptyStateProps = {
  readonly onImport: () => void;
  readonly onImportUrl?: () => void;
  readonly onCreate: () => void;
  readonly hasFilters: boolean;
  readonly onClearFilters: () => void;
};

export function RecipesEmptyState({ onImport, onImportUrl, onCreate, hasFilters, onClearFilters }: RecipesEmptyStateProps) {
  return (
    <div data-slot="recipes-empty-state" className="flex flex-col items-center gap-4 px-6 py-20 text-center">
      <div className="flex size-16 items-center justify-center rounded-full bg-muted text-muted-foreground">
        <BookOpen className="size-8" aria-hidden />
      </div>
      {hasFilters ? (
        <>
          <h2 className="font-serif text-2xl">No matching recipes</h2>
          <p className="max-w-sm text-muted-foreground">Try adjusting your search or filters to find what you're looking for</p>
          <Button variant="outline" onClick={onClearFilters}>
            Clear Filters
          </Button>
        </>
      ) : (
        <>
          <h2 className="font-serif text-2xl">No recipes yet</h2>
          <p className="max-w-sm text-muted-foreground">Get started by adding your first recipe or importing from another app</p>
          <div className="flex flex-wrap justify-center gap-2">
            {onImportUrl !== undefined && (
              <Button variant="outline" onClick={onImportUrl}>
                <Link aria-hidden /> Import from URL
              </Button>
            )}
            <Button variant="outline" onClick={onImport}>
              <FileUp aria-hidden /> Import File
            </Button>
            <Button onClick={onCreate}>
              <Plus aria-hidden /> Add Recipe
            </Button>
          </div>
        </>
      )}
    </div>
  );
}
