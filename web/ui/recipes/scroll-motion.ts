// Marks an element while a scroller moves, and for a moment after. The recipes
// header is frosted glass (a backdrop filter): drawn in software, re-blurring
// what passes under it on every scrolled frame costs more than the frame's own
// work, so the header is solid while the grid moves and frosted once it stops.

export const SCROLL_SETTLE_MS = 150;

/** Sets `data-scrolling` on `target` while `scroller` scrolls; returns the undo. */
export function markWhileScrolling(scroller: HTMLElement, target: HTMLElement, settleMs = SCROLL_SETTLE_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const settle = () => {
    timer = null;
    delete target.dataset["scrolling"];
  };
  const onScroll = () => {
    if (timer === null) target.dataset["scrolling"] = "";
    else clearTimeout(timer);
    timer = setTimeout(settle, settleMs);
  };
  scroller.addEventListener("scroll", onScroll, { passive: true });
  return () => {
    scroller.removeEventListener("scroll", onScroll);
    if (timer !== null) clearTimeout(timer);
    delete target.dataset["scrolling"];
  };
}
