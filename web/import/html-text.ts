// Text helpers for page content. Pages are parsed only with DOMParser: its
// documents are inert, so nothing in them loads or runs.

export const parseFailedMessage = "Failed to parse HTML";

/** An inert document of `html`; never attached to the live page. */
export function parseHtmlDocument(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

/** Entities decoded (and any tags dropped); text without "&" is returned as it is. */
export function decodeHtmlEntities(text: string): string {
  if (text === "" || !text.includes("&")) return text;
  return parseHtmlDocument(text).body?.textContent ?? "";
}

/** Escapes text for an HTML text node; quotes are left alone. */
export const escapeHtmlText = (text: string): string => text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;");

/** Each non-empty step as a paragraph in a list item. */
export const stepItemsHtml = (steps: readonly string[]): string =>
  steps
    .filter((step) => step !== "")
    .map((step) => `<li><p>${escapeHtmlText(step)}</p></li>`)
    .join("");

/** One ordered list of the non-empty steps; the empty text when none is left. */
export function stepListHtml(steps: readonly string[]): string {
  const items = stepItemsHtml(steps);
  return items === "" ? "" : `<ol>${items}</ol>`;
}

/** One paragraph per non-blank line of `text`. */
export const paragraphsHtml = (text: string): string =>
  text
    .split(/\n+/)
    .map((part) => part.trim())
    .filter((part) => part !== "")
    .map((part) => `<p>${escapeHtmlText(part)}</p>`)
    .join("");
