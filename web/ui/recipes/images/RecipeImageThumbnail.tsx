// The editor's image slot once a recipe has pictures: the main one, the count,
// and the way into the dialog that orders and deletes them.

import { useState, type MouseEvent } from "react";
import { ImagesIcon } from "lucide-react";
import { cn } from "../../foundation/index.ts";
import { useRecipeImages } from "./hooks.ts";
import { ManageImagesDialog } from "./ManageImagesDialog.tsx";
import { imageTileClasses } from "./RecipeImageUploadTile.tsx";

export function RecipeImageThumbnail({ recipeId, className }: { readonly recipeId: string; readonly className?: string }) {
  const images = useRecipeImages(recipeId);
  const [open, setOpen] = useState(false);
  const main = images[0];
  if (main === undefined) return null;
  const several = images.length > 1;
  const openDialog = (event: MouseEvent) => {
    // The tile sits on the sheet; a click here is the tile's alone.
    event.stopPropagation();
    setOpen(true);
  };
  return (
    <>
      <button
        type="button"
        data-slot="recipe-image-thumbnail"
        aria-label={several ? "Manage Images" : "Edit Image"}
        onClick={openDialog}
        className={cn(imageTileClasses, "group block bg-muted outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50", className)}
      >
        <img src={main.image} alt="" className="size-full object-cover" />
        {several && (
          <span
            data-slot="recipe-image-count"
            className="absolute top-2 right-2 flex items-center gap-1 rounded-full bg-black/70 px-2 py-0.5 text-xs font-medium text-white"
          >
            <ImagesIcon aria-hidden className="size-3" />
            {images.length}
          </span>
        )}
        <span className="absolute inset-0 hidden items-center justify-center bg-black/50 text-sm font-medium text-white opacity-0 transition-opacity group-hover:opacity-100 sm:flex">
          {several ? "Manage Images" : "Edit Image"}
        </span>
      </button>
      <ManageImagesDialog open={open} onOpenChange={setOpen} recipeId={recipeId} images={images} />
    </>
  );
}
