// Ordering and deleting a recipe's pictures; the first is the main picture.

import { useState, type MouseEvent } from "react";
import { ArrowDownIcon, ArrowUpIcon, PlusIcon, StarIcon, Trash2Icon } from "lucide-react";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  Badge,
  Button,
  buttonVariants,
  cn,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "../../foundation/index.ts";
import type { ImageId } from "../../../model/schema.ts";
import { useDeleteImage, useImageUpload, useUpdateImage } from "./hooks.ts";
import type { RecipeImage } from "./images-store.ts";
import { nextSortOrder, planImageMove } from "./order.ts";

export const imagesDescription = (count: number): string =>
  count === 0 ? "Add images to your recipe" : `${count} image${count === 1 ? "" : "s"} - use arrows to reorder, first image is the main image`;

type Props = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly recipeId: string;
  readonly images: readonly RecipeImage[];
};

const overlayButton = cn(buttonVariants({ variant: "secondary", size: "icon-sm" }), "bg-white/90 text-black hover:bg-white");

// The overlay's buttons leave the tile's selection as it is.
const alone = (run: () => void) => (event: MouseEvent) => {
  event.stopPropagation();
  run();
};

export function ManageImagesDialog({ open, onOpenChange, recipeId, images }: Props) {
  const updateImage = useUpdateImage();
  const deleteImage = useDeleteImage();
  const { choose, inputProps } = useImageUpload(recipeId, nextSortOrder(images));
  const [selected, setSelected] = useState<ImageId | null>(null);
  const [deleting, setDeleting] = useState<ImageId | null>(null);

  const move = (index: number, direction: -1 | 1) => {
    for (const write of planImageMove(images, index, direction)) updateImage(write.id, { sortOrder: write.sortOrder });
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="grid max-h-[calc(100dvh-2rem)] gap-4 overflow-y-auto sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>Manage Images</DialogTitle>
          <DialogDescription>{imagesDescription(images.length)}</DialogDescription>
        </DialogHeader>
        {images.length === 0 ? (
          <p className="py-8 text-center text-sm text-muted-foreground">No images yet</p>
        ) : (
          <ul className="grid grid-cols-2 gap-3 sm:grid-cols-3" aria-label="Recipe images">
            {images.map((image, index) => {
              const isSelected = selected === image.id;
              return (
                <li
                  key={image.id}
                  data-slot="manage-image-tile"
                  data-selected={isSelected}
                  onClick={() => setSelected(isSelected ? null : image.id)}
                  className="group relative aspect-square cursor-pointer overflow-hidden rounded-lg border bg-muted"
                >
                  <img src={image.image} alt={`Recipe image ${index + 1}`} className="size-full object-cover" />
                  {index === 0 && !isSelected && (
                    <Badge className="absolute top-2 left-2 gap-1 shadow-sm">
                      <StarIcon aria-hidden className="fill-current" />
                      Main
                    </Badge>
                  )}
                  <div
                    className={cn(
                      "absolute inset-0 flex items-center justify-center gap-2 bg-black/60 transition-opacity",
                      isSelected ? "opacity-100" : "pointer-events-none opacity-0 group-hover:pointer-events-auto group-hover:opacity-100",
                    )}
                  >
                    <button type="button" className={overlayButton} aria-label="Move up (make main)" title="Move up (make main)" disabled={index === 0} onClick={alone(() => move(index, -1))}>
                      <ArrowUpIcon />
                    </button>
                    <button type="button" className={overlayButton} aria-label="Move down" title="Move down" disabled={index === images.length - 1} onClick={alone(() => move(index, 1))}>
                      <ArrowDownIcon />
                    </button>
                    <button
                      type="button"
                      className={cn(buttonVariants({ variant: "destructive", size: "icon-sm" }))}
                      aria-label="Delete image"
                      title="Delete image"
                      onClick={alone(() => setDeleting(image.id))}
                    >
                      <Trash2Icon />
                    </button>
                  </div>
                </li>
              );
            })}
          </ul>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={() => void choose()}>
            <PlusIcon aria-hidden />
            Add Image
          </Button>
          <input {...inputProps} />
        </DialogFooter>
      </DialogContent>
      <AlertDialog open={deleting !== null} onOpenChange={(isOpen) => !isOpen && setDeleting(null)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete Image</AlertDialogTitle>
            <AlertDialogDescription>Are you sure you want to delete this image? This action cannot be undone.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              className={buttonVariants({ variant: "destructive" })}
              onClick={() => {
                if (deleting !== null) deleteImage(deleting);
                if (selected === deleting) setSelected(null);
                setDeleting(null);
              }}
            >
              Delete
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </Dialog>
  );
}
