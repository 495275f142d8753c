// A recipe as a printable page and as plain text for the clipboard. The print
// window is a blank window of this origin: only escaped text and sanitised
// method HTML go into it, and it loads nothing but a picture held in the recipe.

import { sanitizeMethodHtml } from "../../model/method-html.ts";
import type { RecipeDetail } from "../../model/recipes.ts";
import { tagChips } from "../../model/tag-texts.ts";

export type PrintableRecipe = Pick<
  RecipeDetail,
  "title" | "prepTime" | "cookTime" | "totalTime" | "servings" | "images" | "ingredients" | "method" | "tags" | "url"
>;

export const PRINT_DELAY_MS = 500;

/** Text safe inside element content and double-quoted attributes. */
export function escapeHtml(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;").replaceAll('"', "&quot;");
}

const PRINT_STYLE = `
* { margin: 0; padding: 0; box-sizing: border-box; }
body { font-family: Georgia, "Times New Roman", serif; color: #1a1a1a; max-width: 700px; margin: 0 auto; padding: 20px; line-height: 1.6; }
h1 { font-size: 28px; margin-bottom: 8px; }
.meta { color: #666; font-size: 14px; margin-bottom: 16px; }
.meta span { margin-right: 16px; }
.image { margin-bottom: 20px; }
.image img { max-width: 100%; height: auto; border-radius: 8px; }
h2 { font-size: 18px; margin-top: 24px; margin-bottom: 12px; border-bottom: 1px solid #ddd; padding-bottom: 4px; }
.ingredients { list-style: none; }
.ingredients li { padding: 4px 0; border-bottom: 1px dotted #eee; }
.ingredients li::before { content: "\\25CB\\00A0\\00A0"; color: #888; }
.method { white-space: pre-wrap; }
.method ul, .method ol { padding-left: 20px; }
.method li { margin-bottom: 8px; }
.method p { margin-bottom: 12px; }
.tags { margin-top: 20px; }
.tags span { display: inline-block; padding: 2px 8px; margin: 2px; border: 1px solid #ccc; border-radius: 12px; font-size: 12px; color: #555; }
.source { color: #888; font-size: 12px; margin-top: 20px; word-break: break-all; }
@media print {
  body { padding: 0; }
  @page { margin: 1cm; }
}
`;

/**
 * The picture to print: the first non-empty one, and only when it is held in the
 * recipe itself. An address from a sync peer or an import would be fetched by the print window.
 */
export function printablePicture(images: PrintableRecipe["images"]): string | null {
  const first = images.find((image) => image.image !== "");
  return first !== undefined && first.image.startsWith("data:image/") ? first.image : null;
}

/** The whole print document; `sanitize` cleans the method HTML. */
export function printDocument(recipe: PrintableRecipe, sanitize: (html: string) => string = sanitizeMethodHtml): string {
  const title = escapeHtml(recipe.title);
  const meta = (
    [
      ["Prep: ", recipe.prepTime],
      ["Cook: ", recipe.cookTime],
      ["Total: ", recipe.totalTime],
      ["Servings: ", recipe.servings],
    ] as const
  ).flatMap(([label, value]) => (value ? [`<span>${escapeHtml(label + value)}</span>`] : []));
  const picture = printablePicture(recipe.images);
  const body = [
    `<h1>${title}</h1>`,
    meta.length > 0 ? `<div class="meta">${meta.join("")}</div>` : "",
    picture !== null ? `<div class="image"><img src="${escapeHtml(picture)}" alt="${title}"></div>` : "",
    `<h2>Ingredients</h2>`,
    `<ul class="ingredients">${recipe.ingredients.map((line) => `<li>${escapeHtml(line.item)}</li>`).join("")}</ul>`,
    `<h2>Method</h2>`,
    `<div class="method">${sanitize(recipe.method)}</div>`,
    recipe.tags.length > 0 ? `<div class="tags">${tagChips(recipe.tags).map((t) => `<span>${escapeHtml(t.tag)}</span>`).join("")}</div>` : "",
    recipe.url ? `<div class="source">Source: ${escapeHtml(recipe.url)}</div>` : "",
  ];
  return `<!DOCTYPE html>
<html>
<head>
<meta charset="UTF-8">
<title>${title}</title>
<style>${PRINT_STYLE}</style>
</head>
<body>
${body.filter((part) => part !== "").join("\n")}
</body>
</html>`;
}

/** Opens the recipe's print page in a blank window and its print dialog shortly after; a refused window does nothing. */
export function printRecipe(recipe: PrintableRecipe): void {
  const html = printDocument(recipe);
  const win = window.open("", "_blank");
  if (win === null) return;
  win.document.open();
  win.document.write(html);
  win.document.close();
  win.focus();
  setTimeout(() => {
    if (!win.closed) win.print();
  }, PRINT_DELAY_MS);
}

const TEXT_BLOCKS = new Set(["P", "H1", "H2", "H3", "H4", "H5", "H6", "LI", "PRE", "BLOCKQUOTE"]);

// Each block ends its line once: a paragraph inside a list item does not add a second line feed.
function appendText(node: Node, out: string[]): boolean {
  let endedByBlock = false;
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      const text = child.textContent ?? "";
      out.push(text);
      if (text !== "") endedByBlock = false;
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      const tag = (child as Element).tagName;
      if (tag === "BR") {
        out.push("\n");
        endedByBlock = false;
        continue;
      }
      const innerEnded = appendText(child, out);
      if (TEXT_BLOCKS.has(tag)) {
        if (!innerEnded) out.push("\n");
        endedByBlock = true;
      } else {
        endedByBlock = innerEnded;
      }
    }
  }
  return endedByBlock;
}

/** The text of method HTML, one line per block, read in a document that is never shown, so nothing in it runs or loads. */
export function methodText(html: string): string {
  const body = new DOMParser().parseFromString(html, "text/html").body;
  const out: string[] = [];
  appendText(body, out);
  const text = out.join("");
  return text.endsWith("\n") ? text.slice(0, -1) : text;
}

export function recipeToText(recipe: PrintableRecipe): string {
  const lines = [recipe.title, ""];
  const meta: [string, string | null][] = [
    ["Prep Time: ", recipe.prepTime],
    ["Cook Time: ", recipe.cookTime],
    ["Total Time: ", recipe.totalTime],
    ["Servings: ", recipe.servings],
  ];
  for (const [label, value] of meta) if (value) lines.push(label + value);
  if (lines[lines.length - 1] !== "") lines.push("");
  lines.push("Ingredients:", ...recipe.ingredients.map((line) => `- ${line.item}`), "");
  lines.push("Method:", methodText(recipe.method));
  if (recipe.url) lines.push("", `Source: ${recipe.url}`);
  return lines.join("\n");
}
