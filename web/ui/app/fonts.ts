// The two web font families, loaded from a font service whose address is a build
// setting. The stylesheet link is inserted from script, which never blocks the
// first paint, and the service is asked for "swap": the fallbacks show at once and
// stay when the service cannot be reached.

const FAMILIES = [
  "Fraunces:ital,opsz,wght@0,9..144,100..900;1,9..144,100..900",
  "DM+Sans:ital,opsz,wght@0,9..40,100..1000;1,9..40,100..1000",
];

const MARKER = "data-web-fonts";

/** The stylesheet address for both families, or null when the setting names no http(s) address. */
export function fontStylesheetUrl(serviceUrl: string | undefined): string | null {
  const base = serviceUrl?.trim() ?? "";
  if (base === "") return null;
  let parsed: URL;
  try {
    parsed = new URL(base);
  } catch {
    return null;
  }
  if (parsed.protocol !== "https:" && parsed.protocol !== "http:") return null;
  // Built by hand: URLSearchParams would percent-encode the axis syntax (":", ";", "@").
  const query = [...FAMILIES.map((f) => `family=${f}`), "display=swap"].join("&");
  return `${base}${base.includes("?") ? "&" : "?"}${query}`;
}

/** Adds the font stylesheet to the document once; returns its link, or null when fonts are off. */
export function loadWebFonts(
  doc: Document = document,
  serviceUrl: string | undefined = import.meta.env.VITE_FONT_SERVICE_URL,
): HTMLLinkElement | null {
  const existing = doc.head.querySelector<HTMLLinkElement>(`link[${MARKER}]`);
  if (existing) return existing;
  const href = fontStylesheetUrl(serviceUrl);
  if (href === null) return null;
  const link = doc.createElement("link");
  link.rel = "stylesheet";
  link.href = href;
  link.setAttribute(MARKER, "");
  doc.head.append(link);
  return link;
}
