// The one sanitiser for recipe method HTML: only the rich-text editor's own
// formatting survives; every attribute goes, other elements leave their text,
// and scripts and style sheets leave nothing.
//
// The HTML is parsed into a document of its own and the result is written out
// from that tree by this module alone:
// allowed tag names without attributes, and escaped text. Nothing else can
// come out, whatever the parser made of the input.

/** The heading levels the method editor offers; its setup reads them from here. */
export const METHOD_HEADING_LEVELS = [1, 2, 3, 4, 5, 6] as const;

export const METHOD_ALLOWED_TAGS = [
  "p",
  ...METHOD_HEADING_LEVELS.map((level) => `h${level}`),
  "strong",
  "em",
  "s",
  "code",
  "ul",
  "ol",
  "li",
  "blockquote",
  "pre",
  "hr",
  "br",
  "b",
  "i",
  "del",
  "strike",
];

const HTML_NAMESPACE = "http://www.w3.org/1999/xhtml";
const ELEMENT_NODE = 1;
const TEXT_NODE = 3;
const ALLOWED: ReadonlySet<string> = new Set(METHOD_ALLOWED_TAGS);
const EMPTY: ReadonlySet<string> = new Set(["br", "hr"]);
// In any namespace (an SVG script too): their text is code, not method.
const DROPPED_WITH_CONTENT: ReadonlySet<string> = new Set(["script", "style"]);

const ESCAPES: Readonly<Record<string, string>> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\u00a0": "&nbsp;" };
const escaped = /[&<>\u00a0]/g;
const escapeText = (text: string): string => (text.search(escaped) === -1 ? text : text.replace(escaped, (c) => ESCAPES[c]!));

/** The kept part of `root`'s children as HTML. A loop, not recursion: a deeply nested input must not exhaust the stack. */
function writeKept(root: Node): string {
  let out = "";
  // The closing text of each entered element on the way down: its end tag, or nothing for an unwrapped one.
  const closes: string[] = [];
  let node: Node | null = root.firstChild;
  while (node !== null) {
    let entered = false;
    if (node.nodeType === TEXT_NODE) out += escapeText((node as Text).data);
    else if (node.nodeType === ELEMENT_NODE) {
      const element = node as Element;
      const name = element.localName;
      if (!DROPPED_WITH_CONTENT.has(name)) {
        const kept = element.namespaceURI === HTML_NAMESPACE && ALLOWED.has(name);
        if (kept) out += `<${name}>`;
        if (!(kept && EMPTY.has(name))) {
          closes.push(kept ? `</${name}>` : "");
          entered = true;
        }
      }
    }
    if (entered && node.firstChild !== null) {
      node = node.firstChild;
      continue;
    }
    if (entered) out += closes.pop()!;
    while (node.nextSibling === null) {
      node = node.parentNode;
      if (node === null || node === root) return out;
      out += closes.pop()!;
    }
    node = node.nextSibling;
  }
  return out;
}

const leadingBlanks = /^[\r\n\t ]+/;

/** A sanitiser on the given window's parser (a test may pass a jsdom one). */
export function createMethodSanitizer(window: { readonly DOMParser: typeof DOMParser }): (html: string) => string {
  const parser = new window.DOMParser();
  return (html) => {
    // A parsed document has no window: scripts do not run, pictures do not load, and <noscript> holds markup.
    const body = parser.parseFromString(html, "text/html").body;
    // The parser drops blanks before the first tag; the text keeps them.
    return (leadingBlanks.exec(html)?.[0] ?? "") + writeKept(body);
  };
}

let pageSanitizer: ((html: string) => string) | null = null;

/** Sanitises on the page's own document. */
export function sanitizeMethodHtml(html: string): string {
  pageSanitizer ??= createMethodSanitizer(window);
  return pageSanitizer(html);
}
