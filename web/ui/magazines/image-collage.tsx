// A recipe page's pictures: one, two halves, or a large one with smaller ones,
// as the picture count and the title's choice decide (reader-rules.ts).

import { BookOpen, ImageIcon } from "lucide-react";
import { cn } from "../foundation/index.ts";
import type { ImageId } from "../../model/schema.ts";
import { useRecipeLibrary } from "../recipes/recipe-library.ts";
import { collageLayout, hiddenImageCount } from "./reader-rules.ts";

export type ImageCollageProps = {
  readonly images: readonly ImageId[];
  readonly title: string;
  readonly className?: string;
};

/** One stored picture, covering its cell; only the first of a collage carries the title. */
export function StoredPicture({ imageId, alt, className }: { readonly imageId: ImageId; readonly alt: string; readonly className?: string }) {
  const src = useRecipeLibrary().useImageData(imageId);
  if (src === null) return <div className={cn("size-full bg-muted", className)} />;
  return <img src={src} alt={alt} decoding="async" draggable={false} className={cn("size-full object-cover", className)} />;
}

export function ImageCollage({ images, title, className }: ImageCollageProps) {
  const layout = collageLayout(images.length, title);
  const cell = (index: number, extra?: string) => (
    <div key={index} className={cn("relative min-h-0 min-w-0 overflow-hidden", extra)}>
      <StoredPicture imageId={images[index]!} alt={index === 0 ? title : ""} />
    </div>
  );
  const frame = cn("size-full overflow-hidden bg-muted", className);
  switch (layout) {
    case "empty":
      return (
        <div data-slot="image-collage" data-layout={layout} className={cn(frame, "flex items-center justify-center")}>
          <BookOpen className="size-16 text-muted-foreground/30" aria-hidden />
        </div>
      );
    case "single":
      return (
        <div data-slot="image-collage" data-layout={layout} className={frame}>
          {cell(0, "size-full")}
        </div>
      );
    case "halves":
      return (
        <div data-slot="image-collage" data-layout={layout} className={cn(frame, "grid grid-cols-2 gap-[2px]")}>
          {cell(0)}
          {cell(1)}
        </div>
      );
    case "side":
      return (
        <div data-slot="image-collage" data-layout={layout} className={cn(frame, "grid grid-cols-3 grid-rows-2 gap-[2px]")}>
          {cell(0, "col-span-2 row-span-2")}
          {cell(1)}
          {cell(2)}
        </div>
      );
    case "stacked": {
      const hidden = hiddenImageCount(images.length);
      const small = images.slice(1, 4);
      return (
        <div data-slot="image-collage" data-layout={layout} className={cn(frame, "flex flex-col gap-[2px]")}>
          {cell(0, "basis-3/5")}
          <div className="flex min-h-0 basis-2/5 gap-[2px]">
            {small.map((_, i) =>
              i === 2 && hidden > 0 ? (
                <div key={i + 1} className="relative min-h-0 min-w-0 flex-1 overflow-hidden">
                  <StoredPicture imageId={images[i + 1]!} alt="" />
                  <div className="absolute inset-0 flex items-center justify-center gap-1 bg-black/60 text-sm font-medium text-white">
                    <ImageIcon className="size-4" aria-hidden />+{hidden}
                  </div>
                </div>
              ) : (
                cell(i + 1, "flex-1")
              ),
            )}
          </div>
        </div>
      );
    }
  }
}
