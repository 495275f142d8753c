// A recipe's first picture, or a book icon on a muted ground when it has none.
// Only recipes with a picture read one, so most cards run no store query.

import { BookOpen } from "lucide-react";
import { cn } from "../foundation/index.ts";
import type { ImageId } from "../../model/schema.ts";
import { useRecipeLibrary } from "./recipe-library.ts";

function Picture({ imageId, alt, className }: { readonly imageId: ImageId; readonly alt: string; readonly className?: string }) {
  const src = useRecipeLibrary().useImageData(imageId);
  if (src === null) return <div className={cn("size-full bg-muted", className)} />;
  return <img src={src} alt={alt} loading="lazy" decoding="async" className={cn("size-full object-cover", className)} />;
}

export type RecipeThumbProps = {
  readonly images: readonly ImageId[];
  readonly title: string;
  readonly className?: string;
  readonly imageClassName?: string;
  readonly iconClassName?: string;
};

export function RecipeThumb({ images, title, className, imageClassName, iconClassName }: RecipeThumbProps) {
  const first = images[0];
  return (
    <div data-slot="recipe-thumb" className={cn("shrink-0 overflow-hidden bg-muted", className)}>
      {first === undefined ? (
        <div className="flex size-full items-center justify-center text-muted-foreground">
          <BookOpen className={cn("size-1/3", iconClassName)} aria-hidden />
        </div>
      ) : (
        <Picture imageId={first} alt={title} {...(imageClassName === undefined ? {} : { className: imageClassName })} />
      )}
    </div>
  );
}
