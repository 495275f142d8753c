// The reader's first page: the magazine's title, its count and the way in.

import { ArrowRight, BookOpen, ImageIcon, Trash2 } from "lucide-react";
import { Button } from "../foundation/index.ts";
import type { ImageId } from "../../model/schema.ts";
import { StoredPicture } from "./image-collage.tsx";

export type MagazineCoverProps = {
  readonly title: string;
  readonly description?: string | undefined;
  readonly recipeCount: number;
  readonly coverImage: ImageId | undefined;
  readonly onStart: () => void;
  readonly onDelete?: (() => void) | undefined;
};

export const recipeCountText = (count: number): string => `${count} ${count === 1 ? "Recipe" : "Recipes"}`;

export function MagazineCover({ title, description, recipeCount, coverImage, onStart, onDelete }: MagazineCoverProps) {
  return (
    <div data-slot="magazine-cover" className="relative grid size-full lg:grid-cols-2">
      {/* Narrow: the picture fills the page behind the text, faint and blurred; wide: the left half. */}
      {coverImage !== undefined && (
        <div className="pointer-events-none absolute inset-0 scale-110 overflow-hidden opacity-15 blur-xl lg:hidden" aria-hidden>
          <StoredPicture imageId={coverImage} alt="" />
        </div>
      )}
      <div className="relative hidden overflow-hidden lg:block">
        {coverImage === undefined ? (
          <div className="flex size-full items-center justify-center bg-gradient-to-br from-primary/10 to-accent/10">
            <ImageIcon className="size-20 text-muted-foreground/30" aria-hidden />
          </div>
        ) : (
          <StoredPicture imageId={coverImage} alt={title} />
        )}
      </div>
      <div className="relative flex flex-col items-center justify-center gap-5 overflow-y-auto px-8 pt-[calc(2rem+var(--safe-top))] pb-16 text-center">
        <div className="flex size-16 items-center justify-center rounded-full bg-muted">
          <BookOpen className="size-7 text-primary" aria-hidden />
        </div>
        <h2 className="font-serif text-3xl font-bold text-balance lg:text-5xl">{title}</h2>
        {description !== undefined && description !== "" && <p className="max-w-md text-muted-foreground">{description}</p>}
        <p className="text-xs tracking-widest text-muted-foreground uppercase">{recipeCountText(recipeCount)}</p>
        <Button size="lg" onClick={onStart}>
          Start Reading
          <ArrowRight />
        </Button>
        <p className="text-xs text-muted-foreground/60">Swipe to navigate</p>
        {onDelete !== undefined && (
          <Button
            variant="ghost"
            size="sm"
            onClick={onDelete}
            className="text-muted-foreground/60 hover:bg-destructive/10 hover:text-destructive"
          >
            <Trash2 />
            Delete Magazine
          </Button>
        )}
      </div>
    </div>
  );
}
