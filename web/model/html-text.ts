// The words of a method's HTML, for searching: tags and entities are markup, not
// words a user types. Read as text only: nothing is parsed into a live document,
// so stored markup can neither run nor load anything here.

// Elements that separate words: their tags become a blank so "<li>a</li><li>b</li>" is two words.
const blockTags = new Set([
  "address", "article", "aside", "blockquote", "br", "dd", "div", "dl", "dt", "figcaption", "figure",
  "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li", "main", "nav", "ol", "p", "pre",
  "section", "table", "tbody", "td", "tfoot", "th", "thead", "tr", "ul",
]);

// The named references recipe text actually carries; others stay as written.
const namedEntities: Readonly<Record<string, string>> = {
  amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0", shy: "\u00ad",
  ndash: "\u2013", mdash: "\u2014", hellip: "\u2026", lsquo: "\u2018", rsquo: "\u2019",
  ldquo: "\u201c", rdquo: "\u201d", laquo: "\u00ab", raquo: "\u00bb", bull: "\u2022", middot: "\u00b7",
  deg: "\u00b0", times: "\u00d7", divide: "\u00f7", frac12: "\u00bd", frac14: "\u00bc", frac34: "\u00be",
  frac13: "\u2153", frac23: "\u2154", frac18: "\u215b", copy: "\u00a9", reg: "\u00ae", trade: "\u2122",
  eacute: "\u00e9", egrave: "\u00e8", ecirc: "\u00ea", euml: "\u00eb", aacute: "\u00e1", agrave: "\u00e0",
  acirc: "\u00e2", auml: "\u00e4", aring: "\u00e5", iacute: "\u00ed", igrave: "\u00ec", icirc: "\u00ee",
  iuml: "\u00ef", oacute: "\u00f3", ograve: "\u00f2", ocirc: "\u00f4", ouml: "\u00f6", otilde: "\u00f5",
  uacute: "\u00fa", ugrave: "\u00f9", ucirc: "\u00fb", uuml: "\u00fc", ccedil: "\u00e7", ntilde: "\u00f1",
  szlig: "\u00df", oelig: "\u0153", aelig: "\u00e6", oslash: "\u00f8",
  Eacute: "\u00c9", Egrave: "\u00c8", Aacute: "\u00c1", Agrave: "\u00c0", Ouml: "\u00d6", Uuml: "\u00dc",
  Auml: "\u00c4", Ccedil: "\u00c7", Ntilde: "\u00d1",
};

const codePointText = (code: number): string | null =>
  Number.isInteger(code) && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : null;

const decodeEntity = (whole: string, body: string): string => {
  if (body.startsWith("#x") || body.startsWith("#X")) return codePointText(Number.parseInt(body.slice(2), 16)) ?? whole;
  if (body.startsWith("#")) return codePointText(Number.parseInt(body.slice(1), 10)) ?? whole;
  return Object.hasOwn(namedEntities, body) ? namedEntities[body]! : whole;
};

const entity = /&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/g;

/** Decodes character references; unknown names stay as written. */
export const decodeEntities = (text: string): string => text.replace(entity, decodeEntity);

// Comments, then the contents of elements whose text is never shown, then any tag.
const comment = /<!--[\s\S]*?(?:-->|$)/g;
const hiddenElement = /<(script|style|template|textarea|title)\b[^>]*>[\s\S]*?(?:<\/\1\s*>|$)/gi;
const tag = /<\/?([A-Za-z][A-Za-z0-9-]*)\b(?:[^>"']|"[^"]*"|'[^']*')*>?/g;

/** The text a reader sees in the HTML, with a blank where a block ends. */
export function htmlText(html: string): string {
  if (!html.includes("<") && !html.includes("&")) return html;
  const withoutMarkup = html
    .replace(comment, " ")
    .replace(hiddenElement, " ")
    .replace(tag, (_, name: string) => (blockTags.has(name.toLowerCase()) ? " " : ""));
  return decodeEntities(withoutMarkup);
}
