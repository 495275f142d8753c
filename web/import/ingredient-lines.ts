// Ingredient lines as pages lay them out: an amount in a box of its own beside
// the name ("<div>2 cups</div><div>flour</div>") reads as one line.

import { parseIngredient } from "../ingredients/parse.ts";

/** Whether a line is only an amount, a unit or both, with no ingredient named. */
export function isAmountOnly(line: string): boolean {
  const parsed = parseIngredient(line);
  return parsed.name === "" && (parsed.quantity !== undefined || parsed.unit !== undefined);
}

/** The lines with each amount-only line joined to the line after it. */
export function joinAmountLines(lines: readonly string[]): string[] {
  const joined: string[] = [];
  for (let index = 0; index < lines.length; index++) {
    const line = lines[index]!;
    const next = lines[index + 1];
    if (next !== undefined && isAmountOnly(line) && !isAmountOnly(next)) {
      joined.push(`${line} ${next}`);
      index++;
    } else joined.push(line);
  }
  return joined;
}
