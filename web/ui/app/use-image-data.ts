// One stored picture's data for the card, row or page that shows it: summaries
// carry only picture ids, so a picture's data is read when it is on screen.

import { useEffect, useMemo } from "react";
import { imageDataOf, imageDataQuery } from "../../model/recipe-index.ts";
import type { AppSchema, ImageId } from "../../model/schema.ts";
import { useQuenli, useQueryRows } from "../../store/client/index.ts";

/** The picture's data URL; null while it loads and once it is gone. Never suspends. */
export function useImageData(imageId: ImageId): string | null {
  const store = useQuenli<AppSchema>();
  const query = useMemo(() => imageDataQuery(store, imageId), [store, imageId]);
  useEffect(() => void store.loadQuery(query), [store, query]);
  return imageDataOf(useQueryRows(query));
}
