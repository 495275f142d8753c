// Links of the program's URL scheme that the host or the mobile shell hands
// over: import links open the import page, recipe links the recipes screen.

export type ReplaceNavigate = (to: string, options: { readonly replace: true; readonly state?: OpenedLinkState }) => void;

/**
 * Marks a location reached by a link from outside, so the import page starts
 * without asking. It is known only to this page load: what the address or
 * content names in-app, a restored screen or a reload carries no mark.
 */
export type OpenedLinkState = { readonly openedLink: string };
const arrivals = new Set<string>();

function arrivalState(): OpenedLinkState {
  const mark = crypto.randomUUID();
  arrivals.add(mark);
  return { openedLink: mark };
}

/** Whether a location's history state is the mark of a link that came from outside. */
export function cameFromOutside(state: unknown): boolean {
  if (typeof state !== "object" || state === null) return false;
  const mark = (state as { openedLink?: unknown }).openedLink;
  return typeof mark === "string" && arrivals.has(mark);
}

export function handleOpenedUrl(url: string, navigate: ReplaceNavigate): void {
  let link: URL;
  try {
    link = new URL(url);
  } catch {
    return;
  }
  if (link.hostname === "import" || link.pathname === "/import") {
    navigate(`/import${link.search}`, { replace: true, state: arrivalState() });
  } else if (link.hostname === "recipe" || link.pathname.startsWith("/recipe")) {
    navigate("/recipes", { replace: true });
  }
}

/** The link texts of one announcement; anything else in the payload is dropped. */
export const linkTexts = (payload: unknown): string[] =>
  Array.isArray(payload) ? payload.filter((item): item is string => typeof item === "string") : [];
