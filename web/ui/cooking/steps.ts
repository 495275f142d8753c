import { isWhiteSpace, pattern, trimSpace } from "../../ingredients/index.ts";
import { detectTimers } from "./timers.ts";
import type { MethodStep } from "./types.ts";

/** What `splitMethodSteps` needs of `DOMParser`; tests outside a browser pass their own. */
export type HtmlParser = { parseFromString(html: string, type: "text/html"): Document };

// Elements that start a new line when shown: their edges, like a `br`, must not
// glue the words on either side ("Mix flour.Bake").
const BLOCK_ELEMENTS: ReadonlySet<string> = new Set([
  "address", "article", "aside", "blockquote", "br", "caption", "dd", "details", "dialog", "div", "dl", "dt",
  "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup",
  "hr", "li", "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "table", "tbody", "td", "tfoot",
  "th", "thead", "tr", "ul",
]);

// Their text is code, never shown: an imported page's script must not become a step's words.
const UNSHOWN_ELEMENTS: ReadonlySet<string> = new Set(["script", "style"]);

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

/**
 * The text of `root` without the elements named like it inside it (a nested
 * list item or paragraph is a step of its own) and without scripts and style
 * sheets, with `boundary` where a block element starts or ends.
 */
function ownText(root: Element, boundary: " " | "\n"): string {
  let out = "";
  const separate = () => {
    const last = out.at(-1);
    if (last !== undefined && last !== "\n" && !(boundary === " " && isWhiteSpace(last))) out += boundary;
  };
  // Iterative: imported markup may nest deeper than the call stack allows.
  const stack: { node: Node; leaving: boolean }[] = [];
  const pushChildren = (node: Node) => {
    for (let child = node.lastChild; child !== null; child = child.previousSibling) stack.push({ node: child, leaving: false });
  };
  pushChildren(root);
  while (stack.length > 0) {
    const { node, leaving } = stack.pop()!;
    if (node.nodeType === TEXT_NODE) {
      out += node.nodeValue ?? "";
      continue;
    }
    if (node.nodeType !== ELEMENT_NODE) continue;
    const name = (node as Element).localName;
    const block = BLOCK_ELEMENTS.has(name);
    if (block) separate();
    if (leaving || name === root.localName || UNSHOWN_ELEMENTS.has(name)) continue;
    if (block) stack.push({ node, leaving: true });
    pushChildren(node);
  }
  return trimSpace(out);
}

const STEP_NUMBER = pattern("^\\d+[\\.\\)]\\s*");

/**
 * Cuts method HTML into steps: its list items, else its paragraphs, else its
 * lines without their step numbers. The markup is parsed into a document that
 * is never shown, so nothing in it runs or loads.
 */
export function splitMethodSteps(html: string, parser: HtmlParser = new DOMParser()): MethodStep[] {
  if (trimSpace(html) === "") return [];
  const doc = parser.parseFromString(html, "text/html");
  let texts: string[];
  const items: NodeListOf<Element> = doc.querySelectorAll("li");
  const blocks = items.length > 0 ? items : doc.querySelectorAll("p");
  if (blocks.length > 0) {
    texts = Array.from(blocks, (element) => ownText(element, " "));
  } else {
    const whole = ownText(doc.body ?? doc.documentElement, "\n");
    texts = whole.split("\n").map((line) => trimSpace(line).replace(STEP_NUMBER, ""));
  }
  return texts
    .filter((text) => text !== "")
    .map((text, index) => ({ index, text, timers: detectTimers(text) }));
}
