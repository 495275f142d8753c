// Links of the program's URL scheme that the host or the mobile shell hands
// over: import links open the import page, recipe links the recipes screen.

export type ReplaceNavigate = (to: string, options: { readonly replace: true }) => void;

export function handleOpenedUrl(url: string, navigate: ReplaceNavigate): void {
  let link: URL;
  try {
    link = new URL(url);
  } catch {
    return;
  }
  if (link.hostname === "import" || link.pathname === "/import") {
    navigate(`/import${link.search}`, { replace: true });
  } else if (link.hostname === "recipe" || link.pathname.startsWith("/recipe")) {
    navigate("/recipes", { replace: true });
  }
}

/** The link texts of one announcement; anything else in the payload is dropped. */
export const linkTexts = (payload: unknown): string[] =>
  Array.isArray(payload) ? payload.filter((item): item is string => typeof item === "string") : [];
