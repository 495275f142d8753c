// The reader's decisions as plain functions: which page exists, how a drag
// moves the strip, where a release settles, which keys it takes, what the
// indicator shows and how a page's pictures are laid out.

export const COVER_PAGE = -1;
export const READER_PAGE_THRESHOLD = 0.25;
export const SWIPE_DECISION_PX = 10;
export const RUBBER_BAND = 0.2;
export const UNKNOWN_WIDTH_PX = 400;
export const PAGE_TURN_MS = 350;
export const PAGE_TURN_EASING = "cubic-bezier(0.32, 0.72, 0, 1)";
export const CLOSE_ACTION_DELAY_MS = 300;
export const MAX_DOT_RECIPES = 15;

/** The page when it exists (the cover, -1, to the last recipe, n - 1); else null. */
export const existingPage = (page: number, recipeCount: number): number | null =>
  page >= COVER_PAGE && page <= recipeCount - 1 ? page : null;

export type SwipeDirection = "undecided" | "horizontal" | "vertical";

/** Judged once the finger has moved more than 10 px either way. */
export function swipeDirection(dx: number, dy: number): SwipeDirection {
  if (Math.abs(dx) <= SWIPE_DECISION_PX && Math.abs(dy) <= SWIPE_DECISION_PX) return "undecided";
  return Math.abs(dx) > Math.abs(dy) ? "horizontal" : "vertical";
}

/** The strip's offset as a fraction of a page; pulling past either end moves at a fifth of the finger. */
export function dragFraction(dx: number, width: number, page: number, recipeCount: number): number {
  const fraction = dx / (width > 0 ? width : UNKNOWN_WIDTH_PX);
  const pastStart = fraction > 0 && page === COVER_PAGE;
  const pastEnd = fraction < 0 && page === recipeCount - 1;
  return pastStart || pastEnd ? fraction * RUBBER_BAND : fraction;
}

/** Where a released page swipe settles. */
export function pageAfterRelease(fraction: number, page: number, recipeCount: number): number {
  if (fraction < -READER_PAGE_THRESHOLD && page + 1 <= recipeCount - 1) return page + 1;
  if (fraction > READER_PAGE_THRESHOLD && page > COVER_PAGE) return page - 1;
  return page;
}

/** The strip's transform for a page and a drag fraction. */
export const stripTransform = (page: number, fraction: number): string => `translateX(${(-(page + 1) + fraction) * 100}%)`;

export const stripTransition = (animated: boolean): string => (animated ? `transform ${PAGE_TURN_MS}ms ${PAGE_TURN_EASING}` : "none");

export type ReaderKeyAction = "close" | "next" | "previous";

export function readerKeyAction(key: string): ReaderKeyAction | null {
  switch (key) {
    case "Escape":
      return "close";
    case "ArrowRight":
    case " ":
      return "next";
    case "ArrowLeft":
      return "previous";
    default:
      return null;
  }
}

/** What the reader knows of a key event before it acts on it. */
export type ReaderKeyEvent = {
  readonly key: string;
  readonly defaultPrevented: boolean;
  /** The event comes from a text field, a select or editable content. */
  readonly fromEditable: boolean;
  /** The event comes from inside the reader (or from the page's body, where nothing has focus). */
  readonly fromReader: boolean;
};

/**
 * The reader's action for a window key event, or null when it is not the
 * reader's: a key already handled, typed into a field, or meant for a dialog
 * over the reader is left alone.
 */
export function readerKeyFor(event: ReaderKeyEvent): ReaderKeyAction | null {
  if (event.defaultPrevented || event.fromEditable || !event.fromReader) return null;
  return readerKeyAction(event.key);
}

export type PageIndicator =
  | { readonly kind: "dots"; readonly count: number; readonly current: number }
  | { readonly kind: "text"; readonly text: string };

/** Dots (the cover's included) for up to 15 recipes, else "Cover" or "i / n". */
export function pageIndicator(page: number, recipeCount: number): PageIndicator {
  if (recipeCount <= MAX_DOT_RECIPES) return { kind: "dots", count: recipeCount + 1, current: page + 1 };
  return { kind: "text", text: page === COVER_PAGE ? "Cover" : `${page + 1} / ${recipeCount}` };
}

export type CollageLayout = "empty" | "single" | "halves" | "side" | "stacked";

/** The sum of the title's UTF-16 code units, mod 3. */
export function collageChoice(title: string): number {
  let sum = 0;
  for (let i = 0; i < title.length; i++) sum += title.charCodeAt(i);
  return sum % 3;
}

export function collageLayout(imageCount: number, title: string): CollageLayout {
  if (imageCount === 0) return "empty";
  if (imageCount === 1) return "single";
  if (imageCount === 2) return "halves";
  if (imageCount === 3 && collageChoice(title) !== 2) return "side";
  return "stacked";
}

/** Pictures beyond the four a stacked collage shows. */
export const hiddenImageCount = (imageCount: number): number => Math.max(0, imageCount - 4);
