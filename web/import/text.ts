// Text clean-ups of imported recipes.

/** "Recipe: Lemon Tart" and "Lemon Tart Recipe" become "Lemon Tart"; a title that is only the word stays. */
export function trimRecipeWord(title: string): string {
  const trimmed = title.trim();
  const result = trimmed
    .replace(/^recipe\s*[-:–—]\s*/i, "")
    .replace(/\s*[-:–—]?\s*recipe\s*$/i, "")
    .trim();
  return result === "" ? trimmed : result;
}

/** Every CR LF, lone CR or LF replaced by `eol`. */
export const normalizeLineEndings = (text: string, eol = "\n"): string => text.replace(/\r\n|\r(?!\n)|\n/g, eol);
