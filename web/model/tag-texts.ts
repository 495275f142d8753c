// A recipe has each tag once, letter case ignored. The same tag added on two
// devices while they were apart is two rows after they sync: it shows once, in
// the place and spelling of its first row, and removing it removes every row.

const folded = (text: string): string => text.toLowerCase();

/** One entry per tag: the first row's text and the ids of every row of that text, in first-row order. */
export function tagChips<Id>(rows: readonly { readonly tag: string; readonly id: Id }[]): { readonly tag: string; readonly ids: readonly Id[] }[] {
  const byText = new Map<string, { tag: string; ids: Id[] }>();
  for (const row of rows) {
    const key = folded(row.tag);
    const chip = byText.get(key);
    if (chip === undefined) byText.set(key, { tag: row.tag, ids: [row.id] });
    else chip.ids.push(row.id);
  }
  return [...byText.values()];
}

/** The tag texts with later rows of a text already seen left out. */
export function distinctTagTexts(texts: readonly string[]): string[] {
  const seen = new Set<string>();
  return texts.filter((text) => {
    const key = folded(text);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}
