// The editor's image slot while a recipe has no picture. On narrow screens the
// whole tile is the upload button, so a phone can add a first picture.

import { ImageIcon, UploadIcon } from "lucide-react";
import { cn } from "../../foundation/index.ts";
import { useImageUpload } from "./hooks.ts";

export const imageTileClasses = "relative aspect-square w-full overflow-hidden rounded-lg sm:w-32 lg:w-40";

export function RecipeImageUploadTile({ recipeId, className }: { readonly recipeId: string; readonly className?: string }) {
  const { choose, inputProps } = useImageUpload(recipeId, 0);
  return (
    <div
      data-slot="recipe-image-upload-tile"
      className={cn(imageTileClasses, "group flex items-center justify-center border-2 border-dashed border-border bg-muted/40", className)}
    >
      <ImageIcon aria-hidden className="size-10 text-muted-foreground sm:size-8" />
      <button
        type="button"
        onClick={() => void choose()}
        className="absolute inset-0 flex flex-col items-end justify-end gap-1 p-3 text-sm font-medium text-foreground outline-none transition-opacity focus-visible:ring-[3px] focus-visible:ring-ring/50 sm:items-center sm:justify-center sm:bg-background/85 sm:p-2 sm:text-xs sm:opacity-0 sm:group-hover:opacity-100 sm:focus-visible:opacity-100"
      >
        <span className="flex items-center gap-1.5 rounded-md bg-background/90 px-2 py-1 shadow-xs sm:flex-col sm:bg-transparent sm:p-0 sm:text-center sm:shadow-none">
          <UploadIcon aria-hidden className="size-4" />
          Upload recipe image
        </span>
      </button>
      <input {...inputProps} />
    </div>
  );
}
