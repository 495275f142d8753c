// The plain logic behind the grocery hooks: the columns of an added line, and
// the merged view that folds like rows of one list into one line.
import {
  DEFAULT_SIMILARITY_THRESHOLD,
  combineQuantities,
  formatAmount,
  formatCombinedQuantity,
  groupSimilarItems,
  normalizeIngredientName,
  parseIngredient,
  productWords,
  remembered,
} from "../../ingredients/index.ts";
import { resolveAisle, type IngredientMappings } from "../../model/ingredient-mappings.ts";
import { readDecimalText } from "../../model/text-numbers.ts";
import { NonEmptyString1000 } from "../../store/core/index.ts";
import type { GroceryItemRow, MergedGroceryItem } from "./types.ts";

export type RecipeLineColumns = {
  readonly item: string;
  readonly normalizedItem: string;
  readonly quantity: string | null;
  readonly unit: string | null;
  readonly amount: string | null;
  readonly aisle: string;
};

/** A recipe line as a grocery row's columns; null when it has no valid item text. */
export function recipeLineColumns(line: string, resolve: (name: string) => string): RecipeLineColumns | null {
  const parsed = parseIngredient(line);
  const item = parsed.name !== "" ? parsed.name : line;
  if (!NonEmptyString1000.is(item)) return null;
  // String(n) is the shortest decimal text that reads back as the same double.
  const amount = parsed.quantity === undefined ? null : String(parsed.quantity);
  const unit = parsed.unit ?? null;
  return {
    item,
    normalizedItem: normalizeIngredientName(item),
    quantity: amount === null ? null : unit === null ? amount : `${amount} ${unit}`,
    unit,
    amount,
    aisle: resolve(item),
  };
}

/** The automatic aisle of a typed item: that of the name the parser finds in it, else of the text itself. */
export function typedItemAisle(text: string, resolve: (name: string) => string): string {
  const name = parseIngredient(text).name;
  return resolve(name !== "" ? name : text);
}

const hasAmount = (row: GroceryItemRow): row is GroceryItemRow & { readonly amount: string } => row.amount !== null && row.amount !== "";

/** The text a row adds to its line's total: its stored amount and unit before the item, else the item alone. */
function quantityText(row: GroceryItemRow): string {
  if (hasAmount(row)) {
    const amount = readDecimalText(row.amount);
    if (amount !== null) return row.unit !== null && row.unit !== "" ? `${amount} ${row.unit} ${row.item}` : `${amount} ${row.item}`;
  }
  return row.item;
}

/**
 * A source's amount as every quantity is shown: from its stored number and unit
 * ("3 cloves", "½ cup"), as the stored text only joins them ("3 clove", "0.5 cup");
 * a typed row's quantity text as it was given.
 */
export function sourceQuantity(row: GroceryItemRow): string | null {
  if (hasAmount(row)) {
    const amount = readDecimalText(row.amount);
    if (amount !== null) return formatAmount(amount, row.unit !== null && row.unit !== "" ? row.unit : undefined);
  }
  return row.quantity;
}

/** The text that occurs most often; of equally frequent ones, the first. */
function mostFrequent(texts: readonly string[]): string {
  const counts = new Map<string, number>();
  for (const text of texts) counts.set(text, (counts.get(text) ?? 0) + 1);
  let best = texts[0] ?? "";
  let bestCount = 0;
  for (const [text, count] of counts) {
    if (count > bestCount) {
      best = text;
      bestCount = count;
    }
  }
  return best;
}

/** A typed row whose text starts with its amount ("2 lemons"): the amount is part of the line's total. */
function saysOwnAmount(row: GroceryItemRow): boolean {
  if (hasAmount(row)) return false;
  const parsed = parse(row.item);
  return parsed.quantity !== undefined && parsed.name !== "";
}

/**
 * The name a line shows: its most frequent text. A line that holds a named
 * variety is named by a text that names it: "Onions" joined to "Red onion"
 * are bought as a red onion. A text that says its own amount is shown only
 * when the line has no total: beside "(5)", "2 lemons" would say a second
 * amount, so the most frequent text without one names the line, else the
 * name the parser reads in the text.
 */
function displayNameOf(group: readonly GroceryItemRow[], total: string): string {
  // A row alone is named by its text: its amount, if it says one, is the line's only one.
  if (group.length === 1) return group[0]!.item;
  const named = group.filter((row) => productWords(row.item).variety !== "");
  const rows = named.length > 0 ? named : group;
  if (total === "") return mostFrequent(rows.map((row) => row.item));
  const plain = rows.filter((row) => !saysOwnAmount(row));
  if (plain.length > 0) return mostFrequent(plain.map((row) => row.item));
  return parse(mostFrequent(rows.map((row) => row.item))).name;
}

/**
 * The line's total. A line of one row whose amount stands in its own text (a
 * typed "2 lemons") has none: the name says it already.
 */
function totalQuantity(group: readonly GroceryItemRow[]): string {
  if (group.length === 1 && !hasAmount(group[0]!)) return "";
  return formatCombinedQuantity(combineQuantities(group.map((row) => parse(quantityText(row)))));
}

const collator = new Intl.Collator();

// Texts parsed by earlier merges: many rows repeat a text (one recipe added
// twice, one ingredient in several recipes), and a list shown again after one
// row changed repeats nearly all of them. The results are shared, never changed.
const parse = remembered(parseIngredient);

/** One merged line as made from its group's rows. */
function lineOf(key: string, group: readonly GroceryItemRow[], mappings: IngredientMappings): MergedGroceryItem {
  const total = totalQuantity(group);
  const displayName = displayNameOf(group, total);
  const aisle = group.find((row) => row.aisle !== null && row.aisle !== "")?.aisle ?? resolveAisle(mappings, displayName);
  return {
    normalizedItem: key,
    displayName,
    aisle,
    totalQuantity: total,
    isChecked: group.every((row) => row.isChecked === 1),
    sources: group.map((row) => ({ id: row.id, recipeId: row.recipeId, recipeName: row.recipeName, quantity: sourceQuantity(row) })),
  };
}

/**
 * What one merge leaves for the next of the same list: each group's rows and
 * the line made of them. A line is a function of its key, its rows and the
 * remembered aisles alone, so a group whose rows read the same again keeps its
 * line: an added recipe works out only the lines it touches.
 */
export type MergeMemo = {
  mappings: IngredientMappings | null;
  groups: Map<string, { readonly rows: readonly GroceryItemRow[]; readonly line: MergedGroceryItem }>;
};

export const newMergeMemo = (): MergeMemo => ({ mappings: null, groups: new Map() });

// Every column of a row: the store hands new objects for unchanged rows after any change of the list.
const sameRow = (a: GroceryItemRow, b: GroceryItemRow): boolean =>
  a === b ||
  (a.id === b.id &&
    a.item === b.item &&
    a.normalizedItem === b.normalizedItem &&
    a.quantity === b.quantity &&
    a.unit === b.unit &&
    a.amount === b.amount &&
    a.aisle === b.aisle &&
    a.isChecked === b.isChecked &&
    a.recipeId === b.recipeId &&
    a.recipeName === b.recipeName);

const sameRows = (a: readonly GroceryItemRow[], b: readonly GroceryItemRow[]): boolean => a.length === b.length && a.every((row, i) => sameRow(row, b[i]!));

/**
 * Folds the rows (in aisle, then item order) into lines: rows whose current
 * texts are the same ingredient share a line, with their quantities added up
 * and one aisle. Lines come sorted by aisle, then name, as the user's locale
 * sorts. Given the memo of the list's last merge, unchanged groups keep their lines.
 */
export function mergeGroceryItems(rows: readonly GroceryItemRow[], mappings: IngredientMappings, memo?: MergeMemo): MergedGroceryItem[] {
  const known = memo !== undefined && memo.mappings === mappings ? memo.groups : undefined;
  const groups: MergeMemo["groups"] = new Map();
  const lines: MergedGroceryItem[] = [];
  for (const [key, group] of groupSimilarItems(rows, DEFAULT_SIMILARITY_THRESHOLD)) {
    const before = known?.get(key);
    const line = before !== undefined && sameRows(before.rows, group) ? before.line : lineOf(key, group, mappings);
    groups.set(key, { rows: group, line });
    lines.push(line);
  }
  if (memo !== undefined) {
    memo.mappings = mappings;
    memo.groups = groups;
  }
  return lines.sort((a, b) => collator.compare(a.aisle, b.aisle) || collator.compare(a.displayName, b.displayName));
}

const sameSources = (a: MergedGroceryItem["sources"], b: MergedGroceryItem["sources"]): boolean =>
  a.length === b.length &&
  a.every((source, i) => {
    const other = b[i]!;
    return source.id === other.id && source.recipeId === other.recipeId && source.recipeName === other.recipeName && source.quantity === other.quantity;
  });

/**
 * The new lines, each replaced by its previous object when nothing in it
 * changed, so a line's row renders again only for its own changes.
 */
export function keepUnchangedLines(previous: readonly MergedGroceryItem[], next: MergedGroceryItem[]): MergedGroceryItem[] {
  const before = new Map(previous.map((line) => [line.normalizedItem, line]));
  return next.map((line) => {
    const old = before.get(line.normalizedItem);
    const same =
      old !== undefined &&
      old.displayName === line.displayName &&
      old.aisle === line.aisle &&
      old.totalQuantity === line.totalQuantity &&
      old.isChecked === line.isChecked &&
      sameSources(old.sources, line.sources);
    return same ? old : line;
  });
}
