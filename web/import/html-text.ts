// Text helpers for page content. Pages are parsed only with DOMParser: its
// documents are inert, so nothing in them loads or runs.

export const parseFailedMessage = "Failed to parse HTML";

/** An inert document of `html`; never attached to the live page. */
export function parseHtmlDocument(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

// Entities pages use in recipe text, decoded without building a document. Text
// with any other reference goes through the parser, which knows them all.
const NAMED_ENTITIES: Readonly<Record<string, string>> = {
  amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0", deg: "°", frac12: "½", frac14: "¼", frac34: "¾",
  frac13: "⅓", frac23: "⅔", frac15: "⅕", frac18: "⅛", frac38: "⅜", frac58: "⅝", frac78: "⅞", times: "×", ndash: "–",
  mdash: "—", hellip: "…", lsquo: "‘", rsquo: "’", ldquo: "“", rdquo: "”", eacute: "é", egrave: "è", ecirc: "ê",
  agrave: "à", acirc: "â", ccedil: "ç", ocirc: "ô", ouml: "ö", uuml: "ü", auml: "ä", szlig: "ß", ntilde: "ñ", iuml: "ï",
  icirc: "î", ucirc: "û", copy: "©", reg: "®", trade: "™", middot: "·", bull: "•",
};
const REFERENCE = /&(?:#([0-9]{1,7})|#[xX]([0-9a-fA-F]{1,6})|([a-zA-Z][a-zA-Z0-9]{0,31}));/g;

/** A character reference's text, or none where the parser's own rules are needed (legacy remaps, invalid points). */
function referenceText(decimal: string | undefined, hex: string | undefined, name: string | undefined): string | undefined {
  if (name !== undefined) return NAMED_ENTITIES[name];
  const code = decimal !== undefined ? Number(decimal) : Number.parseInt(hex!, 16);
  if (code === 0 || (code >= 0x80 && code <= 0x9f) || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return undefined;
  return String.fromCodePoint(code);
}

// An "&" that may begin a reference; one before a space or punctuation is plain text.
const REFERENCE_START = /&[#a-zA-Z0-9]/;

/** Text without tags whose references are all well-formed and known, decoded; none otherwise. */
function decodeSimpleReferences(text: string): string | undefined {
  if (/[<\r\0]/.test(text) || REFERENCE_START.test(text.replace(REFERENCE, ""))) return undefined;
  let known = true;
  const decoded = text.replace(REFERENCE, (whole, decimal?: string, hex?: string, name?: string) => {
    const found = referenceText(decimal, hex, name);
    if (found === undefined) known = false;
    return found ?? whole;
  });
  // The parser drops white space ahead of the first text, decoded or not.
  return known ? decoded.replace(/^[\t\n\f ]+/, "") : undefined;
}

/** Entities decoded (and any tags dropped); text without "&" is returned as it is. */
export function decodeHtmlEntities(text: string): string {
  if (text === "" || !text.includes("&")) return text;
  return decodeSimpleReferences(text) ?? parseHtmlDocument(text).body?.textContent ?? "";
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

/**
 * Elements whose content is never recipe text: code, form controls, embedded
 * documents, and the page's furniture (navigation, its header and footer,
 * sidebars, dialogs). The page guess walks a section's own header inside an
 * article for its headings; every other reader leaves all of these out.
 */
export const NEVER_RECIPE_TAGS: ReadonlySet<string> = new Set([
  "SCRIPT", "STYLE", "TEMPLATE", "NOSCRIPT", "SVG", "BUTTON", "SELECT", "TEXTAREA", "IFRAME", "OBJECT",
  "NAV", "HEADER", "FOOTER", "ASIDE", "DIALOG",
]);

const neverRecipe = (element: Element): boolean => NEVER_RECIPE_TAGS.has(element.tagName.toUpperCase());

// Elements that start and end a line of their own.
const BLOCK_TAGS = new Set([
  "ADDRESS", "ARTICLE", "ASIDE", "BLOCKQUOTE", "DD", "DETAILS", "DIV", "DL", "DT", "FIELDSET", "FIGCAPTION", "FIGURE",
  "FOOTER", "FORM", "H1", "H2", "H3", "H4", "H5", "H6", "HEADER", "HR", "LI", "MAIN", "NAV", "OL", "P", "PRE", "SECTION",
  "SUMMARY", "TABLE", "TBODY", "THEAD", "TFOOT", "TR", "UL",
]);

// Inline elements that only style letters inside a word ("1<sup>1</sup>/<sub>2</sub>", a drop cap):
// their edges are no word boundary. Any other element's edge is one, so sibling spans read
// "2 tablespoons lean tuna", not "2 tablespoonslean tuna".
const GLUED_TAGS = new Set(["B", "I", "EM", "STRONG", "U", "S", "SUP", "SUB", "SMALL", "MARK", "ABBR", "FONT", "WBR"]);

const SPACE_RUN = /\s+/g;

/** A line an element shows, with the rank of the h1-h6 heading it lies in (0 outside headings). */
export type ShownLine = { readonly text: string; readonly rank: number };

export type LineOptions = {
  /** Elements left out; never-recipe content by default. */
  readonly skip?: (element: Element) => boolean;
  /** Also break where the source text has line feeds, for text written as lines in a block. */
  readonly sourceBreaks?: boolean;
};

/**
 * The lines an element shows: broken at `<br>`, block edges and list items,
 * inline text joined with single spaces, each line trimmed, empty ones dropped.
 * Elements `skip` turns away are left out. Text from the DOM is decoded
 * already, so nothing is decoded again.
 */
export function shownLines(element: Element, options: LineOptions = {}): ShownLine[] {
  const skip = options.skip ?? neverRecipe;
  const lines: ShownLine[] = [];
  let line = "";
  let edge = false;
  let rank = 0;
  const flush = () => {
    const trimmed = line.trim();
    if (trimmed !== "") lines.push({ text: trimmed, rank });
    line = "";
    edge = false;
  };
  const walk = (node: Node) => {
    for (let child = node.firstChild; child !== null; child = child.nextSibling) {
      if (child.nodeType === 3) {
        const parts = options.sourceBreaks === true ? (child.nodeValue ?? "").split("\n") : [child.nodeValue ?? ""];
        for (const [i, part] of parts.entries()) {
          if (i > 0) flush();
          const text = part.replace(SPACE_RUN, " ");
          if (text === "") continue;
          if (edge && line !== "" && !line.endsWith(" ") && !text.startsWith(" ") && !/^[,.;:)!?]/.test(text)) line += " ";
          line += text;
          edge = false;
        }
      } else if (child.nodeType === 1) {
        const tag = (child as Element).tagName.toUpperCase();
        if (skip(child as Element)) continue;
        if (tag === "BR") {
          flush();
          continue;
        }
        const block = BLOCK_TAGS.has(tag);
        const heading = rank === 0 && /^H[1-6]$/.test(tag);
        if (block) flush();
        else if (!GLUED_TAGS.has(tag)) edge = true;
        if (heading) rank = Number(tag[1]);
        walk(child);
        if (block) flush();
        else if (!GLUED_TAGS.has(tag)) edge = true;
        if (heading) rank = 0;
      }
    }
  };
  walk(element);
  flush();
  return lines;
}

/** The texts of an element's shown lines. */
export const elementLines = (element: Element): string[] => shownLines(element).map((line) => line.text);

/** An element's lines joined with spaces: its text as one line. */
export const elementText = (element: Element): string => elementLines(element).join(" ");

const TAG_LIKE = /<[a-z!/]/i;

/**
 * Text that may carry entities or stray tags, as one plain line: entities
 * decoded once, tags dropped, spaces collapsed, trimmed.
 */
export function plainTextLine(text: string): string {
  const plain = TAG_LIKE.test(text) ? (parseHtmlDocument(text).body?.textContent ?? "") : decodeHtmlEntities(text);
  return plain.replace(SPACE_RUN, " ").trim();
}
