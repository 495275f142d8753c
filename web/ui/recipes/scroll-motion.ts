// Marks a scroller while it moves, and for a moment after. What is costly to
// draw on every scrolled frame can then give way: the recipes header is frosted
// glass (a backdrop filter), which re-blurred in software costs more than the
// frame's own work, so it is solid while the grid moves; and a card mounted
// mid-scroll skips its entrance animation, which would give each of the dozens
// of cards passing by a layer of its own for a third of a second.

export const SCROLL_SETTLE_MS = 150;

/** Sets `data-scrolling` on `target` while `scroller` scrolls; returns the undo. */
export function markWhileScrolling(scroller: HTMLElement, target: HTMLElement = scroller, settleMs = SCROLL_SETTLE_MS): () => void {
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

/** Whether `el` is marked as scrolling now. */
export const isScrolling = (el: HTMLElement | null): boolean => el?.dataset["scrolling"] !== undefined;
