// A best guess for pages without structured data. The title, description and
// pictures come from headings and meta tags. Ingredients and method come from
// the page part that scores best: class, id and itemprop names, the heading it
// follows ("Ingredients", "Method", …), its list shape, and how many of its
// lines read as amounts and units. Navigation, page headers and footers,
// sidebars, scripts and templates are never read as recipe text.

import { parseIngredient } from "../ingredients/parse.ts";
import {
  decodeHtmlEntities,
  elementLines,
  elementText,
  escapeHtmlText,
  NEVER_RECIPE_TAGS,
  shownLines,
  stepItemsHtml,
  type ShownLine,
} from "./html-text.ts";
import { joinAmountLines } from "./ingredient-lines.ts";
import { scrapedRecipe, type ScrapedRecipe } from "./scraped-recipe.ts";

// Longer lines are prose, never an ingredient.
const MAX_INGREDIENT_LENGTH = 200;
// Lines read per candidate for its score; a longer list scores on its start.
const SCORED_LINES = 40;

/**
 * What each sign of a page part is worth. A part is taken when its signs add up
 * to `minimum`: one strong sign (its own heading, its own name) with a weak one
 * (its shape), or several weak ones, never a weak one alone.
 */
export const WEIGHTS = {
  /** The least a part must score: any single strong sign, or its shape backed by another. */
  minimum: 4,
  /** Named for the kind (class, id, itemprop), on itself or its items; a stronger sign than the heading. */
  ownName: 5,
  /** Named so by a holder a few levels up: the part sits in, say, the ingredients box. */
  holderName: 3,
  /** Named for the other kind only: a method box is not the ingredients. */
  otherNameOnly: -4,
  /** Below a heading of its kind ("Ingredients", "Method"). */
  ownHeading: 5,
  /** Below a heading of the other kind. */
  otherHeading: -4,
  /** Inside navigation, comments, a sidebar and the like by class or id: it outweighs a name and a heading. */
  furniture: -8,
  /** Times the share of lines that are links: a menu or a list of other recipes. */
  linkShare: -6,
  /** Ingredients: times the share of lines with an amount or a unit, the surest sign of an ingredient list. */
  amountShare: 6,
  /** Ingredients: per line, up to `linesCounted`, since a real list has several. */
  perLine: 0.08,
  linesCounted: 25,
  /** Ingredients: a single line is rarely the list. */
  singleLine: -1,
  /** Ingredients: lines that read as prose (average length over 100, over 60), unless named as ingredients. */
  proseLines: -3,
  longLines: -1,
  /** Method: lines the length of sentences. */
  sentenceLines: 2,
  /** Method: a numbered list whose items are sentences, the plain way to write steps. */
  numberedSentences: 3,
  /** Method: mostly amounts, which is an ingredient list. */
  mostlyAmounts: -3,
} as const;

/**
 * Ingredients of a page whose parts no sign marks: its first plain list of short
 * lines without links, which no menu is. Lines this long or more are not names.
 */
const PLAIN_ITEM_LENGTH = 50;
const PLAIN_LIST_LINES = 3;

const INGREDIENT_NAME = /ingredi|zutat/i;
const METHOD_NAME = /instruction|direction|method|step|preparation|zubereitung/i;

// Page furniture by class or id; "has-sidebar" and the like describe a layout, not the part itself.
const FURNITURE = /(?:^|[-_])(?:nav|navbar|navigation|menu|breadcrumbs?|related|comments?|share|sharing|social|sidebar|widgets?|footer|pagination|toc|newsletter|subscribe|popular|trending|advert\w*|cookies?)(?:$|[-_])/i;
const LAYOUT_WORD = /^(?:has|with|no|without|is)[-_]/i;

const INGREDIENTS_HEADING =
  /^(?:the\s+|recipe\s+|main\s+)?(?:ingredients?|ingredient\s+list|what\s+you(?:['’]ll|\s+will)?\s+need|you(?:['’]ll|\s+will)\s+need|shopping\s+list|zutaten|ingrédients?|ingredientes|ingredienti|ingrediënten)\b/i;
const METHOD_HEADING =
  /^(?:the\s+|recipe\s+)?(?:method|directions?|instructions?|preparations?|steps|how\s+to\s+make(?:\s+it)?|zubereitung|anleitung|préparation|preparación|preparazione|instrucciones|procedimiento|bereiding)\b(?![\s:]*(?:time|zeit|temps|tiempo)\b)/i;
const MAX_HEADING_LENGTH = 60;
const HEADING_TAGS = new Set(["H1", "H2", "H3", "H4", "H5", "H6"]);
// Elements a page may style as a section heading.
const HEADING_LIKE_TAGS = new Set(["P", "STRONG", "B", "SPAN", "DIV", "DT", "LABEL", "TH", "LEGEND", "CAPTION", "SUMMARY"]);

type Section = "ingredients" | "method" | "other";
type Kind = "ingredients" | "method";

type Candidate = {
  /** The page part, one element or the run of elements after a heading; none for lines read off the page's text. */
  readonly elements: readonly Element[];
  /** The lines of the part when they are not those of its elements: the text after a heading line. */
  readonly lines?: readonly string[];
  /** The section of the nearest heading before it, if any. */
  readonly heading: Section | undefined;
};

const metaContent = (document: Document, selector: string): string | undefined => {
  const meta = document.querySelector(selector);
  return meta === null ? undefined : (meta.getAttribute("content") ?? "");
};

const trimmedText = (element: Element): string => (element.textContent ?? "").trim();

/** The og:image first, then pictures inside articles and recipe-named elements; repeats skipped. */
export function heuristicImages(document: Document): string[] {
  const urls = [metaContent(document, 'meta[property="og:image"]') ?? ""];
  for (const image of document.querySelectorAll("article img, [class*='recipe' i] img")) urls.push(image.getAttribute("src") ?? "");
  return [...new Set(urls.filter((url) => url !== ""))];
}

function title(document: Document): string {
  const heading = document.querySelector("h1");
  const text = heading === null ? (metaContent(document, 'meta[property="og:title"]') ?? document.title) : trimmedText(heading);
  return decodeHtmlEntities(text);
}

const names = (element: Element): string => `${element.getAttribute("class") ?? ""} ${element.id} ${element.getAttribute("itemprop") ?? ""}`;

/** The section a heading-like text opens, or none when it is no section heading. */
function headingSection(text: string): Section | undefined {
  if (text.length > MAX_HEADING_LENGTH) return undefined;
  if (INGREDIENTS_HEADING.test(text)) return "ingredients";
  if (METHOD_HEADING.test(text)) return "method";
  return undefined;
}

const BLOCK_CHILD = new Set(["DIV", "P", "UL", "OL", "LI", "TABLE", "SECTION", "DL", "BR"]);
const hasBlockChild = (element: Element): boolean => [...element.children].some((child) => BLOCK_CHILD.has(child.tagName.toUpperCase()));

/** The section a heading opens ("other" for any other h1-h6), or none when the element is no heading. */
function headingOf(element: Element): Section | undefined {
  const tag = element.tagName.toUpperCase();
  const heading = HEADING_TAGS.has(tag);
  if (!heading && !(HEADING_LIKE_TAGS.has(tag) && element.childElementCount <= 2 && !hasBlockChild(element))) return undefined;
  const raw = element.textContent ?? "";
  if (raw.length > 4 * MAX_HEADING_LENGTH) return heading ? "other" : undefined;
  return headingSection(raw.replace(/\s+/g, " ").trim()) ?? (heading ? "other" : undefined);
}

/** Every element below `root` that is a list item holding no other list item. */
const leafItems = (root: Element): Element[] => [
  ...(root.tagName.toUpperCase() === "LI" && root.querySelector("li") === null ? [root] : []),
  ...[...root.querySelectorAll("li")].filter((item) => item.querySelector("li") === null && !skipped(item, root)),
];

/** Whether `element` lies in never-recipe content between itself and `root`. */
function skipped(element: Element, root: Element): boolean {
  for (let node: Element | null = element; node !== null && node !== root; node = node.parentElement) {
    if (NEVER_RECIPE_TAGS.has(node.tagName.toUpperCase())) return true;
  }
  return false;
}

const isHeadingLine = (line: string): boolean => headingSection(line) !== undefined;

/** The lines of a candidate: its list items when it has any, else its shown lines; headings dropped. */
function candidateLines(candidate: Candidate): string[] {
  if (candidate.lines !== undefined) return [...candidate.lines];
  const items = candidate.elements.flatMap(leafItems);
  const lines = items.length > 0 ? items.map(elementText) : joinAmountLines(candidate.elements.flatMap(elementLines));
  return lines.filter((line) => line !== "" && !isHeadingLine(line));
}

const MAX_SECTION_LINES = 60;

/**
 * The lines after each heading line of the page's text ("Ingredients",
 * "<b>Method:</b>", a line of a paragraph) up to the next heading of its rank
 * or above or the next section heading; lower headings name groups and are
 * passed over. Ingredients also end at a line too long to be one.
 */
function lineSections(lines: readonly ShownLine[]): Candidate[] {
  const sections: Candidate[] = [];
  for (const [index, line] of lines.entries()) {
    const section = headingSection(line.text);
    if (section === undefined || section === "other") continue;
    const rank = line.rank === 0 ? 7 : line.rank;
    const taken: string[] = [];
    for (const next of lines.slice(index + 1, index + 1 + MAX_SECTION_LINES)) {
      if (headingSection(next.text) !== undefined || (next.rank > 0 && next.rank <= rank)) break;
      if (next.rank > 0) continue;
      if (section === "ingredients" && next.text.length >= MAX_INGREDIENT_LENGTH) break;
      taken.push(next.text);
    }
    if (taken.length > 0) sections.push({ elements: [], heading: section, lines: joinAmountLines(taken) });
  }
  return sections;
}

class PageReader {
  private readonly furniture = new Map<Element, boolean>();
  readonly candidates: Candidate[] = [];

  constructor(document: Document | undefined) {
    const body = document?.body ?? null;
    if (document === undefined || body === null) return;
    const walker = document.createTreeWalker(body, 1 /* elements */, {
      acceptNode: (node) => (this.passedOver(node as Element) ? 2 : 1),
    });
    let heading: Section | undefined;
    let level = 0;
    const headings: Element[] = [];
    const starts = new Set<Element>();
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      const element = node as Element;
      const section = headingOf(element);
      if (section !== undefined) {
        const rank = headingRank(element);
        // A lower heading inside a section ("For the dough" under "Ingredients") keeps the section.
        if (section !== "other" || heading === undefined || heading === "other" || rank <= level) {
          heading = section;
          level = rank;
        }
        if (section !== "other") headings.push(element);
        continue;
      }
      const tag = element.tagName.toUpperCase();
      const list = (tag === "UL" || tag === "OL") && element.parentElement?.closest("ul, ol") == null;
      const named = !list && CONTAINER_TAGS.has(tag) && (INGREDIENT_NAME.test(names(element)) || METHOD_NAME.test(names(element)));
      if (list || named) this.candidates.push({ elements: [element], heading });
    }
    this.candidates.push(...lineSections(shownLines(body, { skip: (element) => this.passedOver(element) })));
    for (const found of headings) {
      const start = outermostHeading(found);
      if (starts.has(start)) continue;
      starts.add(start);
      const run = runAfter(start, headingRank(found));
      if (run.length > 0) this.candidates.push({ elements: run, heading: headingOf(start) ?? headingSection(elementText(start)) });
    }
  }

  /**
   * Whether the walk passes over an element: never-recipe content, a form that
   * is not the page's wrapper. A section's own header inside an article or
   * main part is walked, for the headings it holds.
   */
  private passedOver(element: Element): boolean {
    const tag = element.tagName.toUpperCase();
    if (tag === "HEADER") return element.parentElement?.closest("article, section, main") == null;
    return NEVER_RECIPE_TAGS.has(tag) || this.skippedForm(element);
  }

  // A form around the whole page (some site builders wrap everything in one) holds the recipe;
  // any other form is a search box, a newsletter sign-up or a comment box.
  private readonly forms = new Map<Element, boolean>();
  private skippedForm(element: Element): boolean {
    if (element.tagName.toUpperCase() !== "FORM") return false;
    let skip = this.forms.get(element);
    if (skip === undefined) {
      skip = element.querySelector("main, article, h1") === null;
      this.forms.set(element, skip);
    }
    return skip;
  }

  private readonly measures = new Map<Candidate, { readonly lines: readonly string[]; readonly links: number }>();
  private readonly amounts = new Map<string, boolean>();

  /** A candidate's lines and link share, read once for both kinds of part. */
  measure(candidate: Candidate): { readonly lines: readonly string[]; readonly links: number } {
    let measured = this.measures.get(candidate);
    if (measured === undefined) {
      measured = { lines: candidateLines(candidate), links: linkShare(candidate.elements) };
      this.measures.set(candidate, measured);
    }
    return measured;
  }

  /** Whether the ingredient parser finds an amount or a unit in the line. */
  readsAsAmount(line: string): boolean {
    let found = this.amounts.get(line);
    if (found === undefined) {
      const parsed = parseIngredient(line);
      found = parsed.quantity !== undefined || parsed.unit !== undefined;
      this.amounts.set(line, found);
    }
    return found;
  }

  /** Whether the element or a holder up to the page's main content is named as page furniture. */
  isFurniture(element: Element | null): boolean {
    if (element === null) return false;
    const tag = element.tagName.toUpperCase();
    if (tag === "BODY" || tag === "HTML" || tag === "MAIN" || tag === "ARTICLE") return false;
    let known = this.furniture.get(element);
    if (known === undefined) {
      const words = `${element.getAttribute("class") ?? ""} ${element.id}`.split(/\s+/);
      known = words.some((word) => FURNITURE.test(word) && !LAYOUT_WORD.test(word)) || this.isFurniture(element.parentElement);
      this.furniture.set(element, known);
    }
    return known;
  }
}

// Elements whose name can mark a whole part; a named span or list item is one line of it.
const CONTAINER_TAGS = new Set(["DIV", "SECTION", "UL", "OL", "TABLE", "TBODY", "DL", "P", "ARTICLE"]);

/** The outermost element showing just the heading's text, so the run after it starts beside its wrapper. */
function outermostHeading(heading: Element): Element {
  let top = heading;
  for (let parent = top.parentElement; parent !== null && parent.childElementCount === 1 && parent.tagName.toUpperCase() !== "BODY"; parent = parent.parentElement) {
    if (trimmedText(parent) !== trimmedText(top)) break;
    top = parent;
  }
  return top;
}

const MAX_RUN = 12;

/** 1-6 for h1-h6; a bold paragraph or the like ranks below them all. */
const headingRank = (element: Element): number => {
  const tag = element.tagName.toUpperCase();
  return HEADING_TAGS.has(tag) ? Number(tag[1]) : 7;
};

/**
 * The elements after a heading up to the next heading of its rank or above
 * (lower ones name groups inside the section); a heading alone in its box
 * continues after the box.
 */
function runAfter(heading: Element, rank: number): Element[] {
  let start: Element | null = heading;
  for (let level = 0; start !== null && start.nextElementSibling === null && level < 2; level++) start = start.parentElement;
  const run: Element[] = [];
  for (let next = start?.nextElementSibling ?? null; next !== null && run.length < MAX_RUN; next = next.nextElementSibling) {
    const section = headingOf(next);
    if (section !== undefined) {
      if (section !== "other" || headingRank(next) <= rank) break;
      continue;
    }
    if (next.querySelector("h1, h2, h3, h4, h5, h6") !== null) break;
    if (!NEVER_RECIPE_TAGS.has(next.tagName.toUpperCase())) run.push(next);
  }
  return run;
}

/** 2 when the element or its list items are named by the pattern, 1 when a holder close above is, else 0. */
const namedAs = (element: Element, pattern: RegExp): number => {
  if (pattern.test(names(element))) return 2;
  if (element.querySelector("li") !== null && leafItems(element).some((item) => pattern.test(names(item)))) return 2;
  for (let node = element.parentElement, level = 0; node !== null && level < 6; node = node.parentElement, level++) {
    if (pattern.test(names(node))) return 1;
  }
  return 0;
};

/** The share of lines that are mostly link text: menus and lists of other recipes. */
function linkShare(elements: readonly Element[]): number {
  let total = 0;
  let links = 0;
  for (const element of elements) {
    const items = leafItems(element);
    for (const item of items.length > 0 ? items : [element]) {
      const text = trimmedText(item).length;
      if (text === 0) continue;
      total++;
      const linked = [...item.querySelectorAll("a[href]")].reduce((sum, link) => sum + trimmedText(link).length, 0);
      if (linked >= 0.8 * text) links++;
    }
  }
  return total === 0 ? 0 : links / total;
}


type Scored = { readonly candidate: Candidate; readonly lines: readonly string[]; readonly score: number };

function score(reader: PageReader, candidate: Candidate, kind: Kind): Scored {
  const { lines: all, links } = reader.measure(candidate);
  const lines = kind === "ingredients" ? all.filter((line) => line.length < MAX_INGREDIENT_LENGTH) : all;
  const first = candidate.elements[0];
  if (lines.length === 0) return { candidate, lines, score: Number.NEGATIVE_INFINITY };
  const sample = lines.slice(0, SCORED_LINES);
  const amounts = sample.filter((line) => reader.readsAsAmount(line)).length / sample.length;
  const averageLength = sample.reduce((sum, line) => sum + line.length, 0) / sample.length;
  const own = kind === "ingredients" ? INGREDIENT_NAME : METHOD_NAME;
  const other = kind === "ingredients" ? METHOD_NAME : INGREDIENT_NAME;
  const ownName = Math.max(0, ...candidate.elements.map((element) => namedAs(element, own)));
  const otherName = Math.max(0, ...candidate.elements.map((element) => namedAs(element, other)));
  const w = WEIGHTS;
  let total = [0, w.holderName, w.ownName][ownName]!;
  if (ownName === 0 && otherName > 0) total += w.otherNameOnly;
  if (candidate.heading === kind) total += w.ownHeading;
  else if (candidate.heading !== undefined && candidate.heading !== "other") total += w.otherHeading;
  if (first !== undefined && reader.isFurniture(first)) total += w.furniture;
  total += w.linkShare * links;
  if (kind === "ingredients") {
    total += w.amountShare * amounts + w.perLine * Math.min(lines.length, w.linesCounted);
    if (lines.length === 1) total += w.singleLine;
    // Long lines read as prose or steps, unless the part is named as the ingredients.
    if (ownName < 2 && averageLength > 100) total += w.proseLines;
    else if (ownName < 2 && averageLength > 60) total += w.longLines;
  } else {
    if (averageLength >= 30) total += w.sentenceLines;
    if (isNumberedList(candidate) && readsAsSentences(sample)) total += w.numberedSentences;
    if (amounts > 0.5) total += w.mostlyAmounts;
  }
  return { candidate, lines, score: total };
}

const isNumberedList = (candidate: Candidate): boolean =>
  candidate.elements.length === 1 && candidate.elements[0]!.tagName.toUpperCase() === "OL";

// A step is a sentence: a few words ending in a full stop (or "!", or a closing bracket after one).
const SENTENCE = /^\S+(?:\s+\S+){3,}.*[.!?][)"'’”]?$/;
const readsAsSentences = (lines: readonly string[]): boolean => lines.length >= 2 && lines.filter((line) => SENTENCE.test(line)).length >= 0.6 * lines.length;

/** Whether two elements have a common holder at most `levels` up from each. */
function near(a: Element, b: Element, levels: number): boolean {
  let holder: Element | null = a;
  for (let level = 0; holder !== null && level <= levels; level++, holder = holder.parentElement) {
    let other: Element | null = b;
    for (let up = 0; other !== null && up <= levels; up++, other = other.parentElement) if (other === holder) return true;
  }
  return false;
}

/** Parts made alike, one list per group ("For the dough", "For the filling"). */
const alike = (a: Element, b: Element): boolean =>
  a !== b && a.tagName === b.tagName && (a.getAttribute("class") ?? "") === (b.getAttribute("class") ?? "") && !a.contains(b) && !b.contains(a) && near(a, b, 3);

/**
 * The best-scoring part, together with the parts made like it close by that
 * score too: a recipe's ingredients in groups are one list per group.
 */
function best(reader: PageReader, kind: Kind): Scored | undefined {
  const scored = reader.candidates.map((candidate) => score(reader, candidate, kind)).filter((each) => each.score >= WEIGHTS.minimum);
  let top: Scored | undefined;
  for (const each of scored) if (top === undefined || each.score > top.score) top = each;
  if (top === undefined || top.candidate.elements.length !== 1) return top;
  const first = top.candidate.elements[0]!;
  const group = scored.filter((each) => each === top || (each.candidate.elements.length === 1 && alike(first, each.candidate.elements[0]!)));
  if (group.length === 1) return top;
  return {
    candidate: { elements: group.flatMap((each) => each.candidate.elements), heading: top.candidate.heading },
    lines: group.flatMap((each) => each.lines),
    score: top.score,
  };
}

/** The first list of the page that reads as plain names: short lines, no links, outside the page's furniture. */
function plainList(reader: PageReader): string[] {
  for (const candidate of reader.candidates) {
    const element = candidate.elements[0];
    if (candidate.elements.length !== 1 || element === undefined || !["UL", "OL"].includes(element.tagName.toUpperCase())) continue;
    if (reader.isFurniture(element)) continue;
    const { lines, links } = reader.measure(candidate);
    if (links === 0 && lines.length >= PLAIN_LIST_LINES && lines.every((line) => line.length < PLAIN_ITEM_LENGTH && !SENTENCE.test(line))) return [...lines];
  }
  return [];
}

function ingredients(reader: PageReader): string[] {
  const found = best(reader, "ingredients");
  return found === undefined ? plainList(reader) : found.lines.filter((line) => !line.endsWith(":"));
}

// Only the outermost items: a paragraph inside a list item is that item's text already.
const outermostSteps = (block: Element): Element[] =>
  [...block.querySelectorAll("li, p")].filter((step) => {
    if (skipped(step, block)) return false;
    const holder = step.parentElement?.closest("li, p") ?? null;
    return holder === null || holder === block || !block.contains(holder);
  });

const FALLBACK_METHOD = '[class*="instruction" i], [class*="direction" i], [class*="method" i], [class*="steps" i]';

/** A method block as HTML: its list items and paragraphs as steps, else its text as paragraphs. */
function methodHtml(elements: readonly Element[]): string {
  const steps = elements.flatMap((element) => (["LI", "P"].includes(element.tagName.toUpperCase()) ? [element] : outermostSteps(element)));
  if (steps.length > 0) return `<ol>${stepItemsHtml(steps.map(elementText))}</ol>`;
  const paragraphs = elements.flatMap((element) => shownLines(element, { sourceBreaks: true }).map((line) => `<p>${escapeHtmlText(line.text)}</p>`));
  return paragraphs.join("");
}

function instructions(document: Document, reader: PageReader): string {
  const found = best(reader, "method");
  if (found !== undefined) {
    const { candidate } = found;
    return candidate.lines === undefined ? methodHtml(candidate.elements) : `<ol>${stepItemsHtml(candidate.lines)}</ol>`;
  }
  // A method-named block whose steps are all empty has nothing to score, and still counts.
  const block = [...document.querySelectorAll(FALLBACK_METHOD)].find(
    (element) =>
      !reader.isFurniture(element) &&
      !skipped(element, document.documentElement) &&
      outermostSteps(element).length > 0 &&
      elementLines(element).length === 0,
  );
  return block === undefined ? "" : methodHtml([block]);
}

export type HeuristicPart = "ingredients" | "instructions" | "images";

/**
 * What the heuristic reads of a page, whether or not it makes a recipe: the
 * title may be empty. Parts not wanted are left empty, unread.
 */
export function readHeuristicRecipe(document: Document, wanted: readonly HeuristicPart[] = ["ingredients", "instructions", "images"]): ScrapedRecipe {
  const reader = new PageReader(wanted.includes("ingredients") || wanted.includes("instructions") ? document : undefined);
  const og = metaContent(document, 'meta[property="og:description"]');
  const description = og ?? metaContent(document, 'meta[name="description"]');
  return scrapedRecipe({
    title: title(document),
    description: description === undefined ? undefined : decodeHtmlEntities(description),
    images: wanted.includes("images") ? heuristicImages(document) : [],
    prepTime: undefined,
    cookTime: undefined,
    totalTime: undefined,
    servings: undefined,
    ingredients: wanted.includes("ingredients") ? ingredients(reader) : [],
    instructions: wanted.includes("instructions") ? instructions(document, reader) : "",
    categories: [],
    rating: 0,
  });
}

/** A recipe from a title and ingredients or instructions; none without a title or both. */
export function extractHeuristicRecipe(document: Document): ScrapedRecipe | undefined {
  const recipe = readHeuristicRecipe(document);
  if (recipe.title === "" || (recipe.ingredients.length === 0 && recipe.instructions === "")) return undefined;
  return recipe;
}
