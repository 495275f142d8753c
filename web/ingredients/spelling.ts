// Misspelt words read as the known word they were meant to be: "cinammon" is
// cinnamon, "worchestershire" worcestershire. Only long words are read this
// way, by a small edit distance, so that two short real words ("peas",
// "pear") never meet.

/**
 * The edit distance with a swap of two neighbouring letters counting as one
 * edit ("cilantor"), as a typist makes them.
 */
export function swapDistance(a: string, b: string): number {
  const rows = a.length + 1;
  const cols = b.length + 1;
  const d = new Uint16Array(rows * cols);
  for (let i = 0; i < rows; i++) d[i * cols] = i;
  for (let j = 0; j < cols; j++) d[j] = j;
  for (let i = 1; i < rows; i++) {
    for (let j = 1; j < cols; j++) {
      const cost = a.charCodeAt(i - 1) === b.charCodeAt(j - 1) ? 0 : 1;
      let cell = Math.min(d[(i - 1) * cols + j]! + 1, d[i * cols + j - 1]! + 1, d[(i - 1) * cols + j - 1]! + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) cell = Math.min(cell, d[(i - 2) * cols + j - 2]! + 1);
      d[i * cols + j] = cell;
    }
  }
  return d[rows * cols - 1]!;
}

/** Words shorter than this are never read as misspellings. */
export const SHORTEST_MISSPELLING = 5;

/** The edits a word of this length may hold and still be read as another: one, two from seven letters. */
export const editsAllowed = (length: number): number => (length >= 7 ? 2 : length >= SHORTEST_MISSPELLING ? 1 : 0);

/**
 * A reader of misspellings against the words given: an unknown word of at
 * least five letters becomes the one known word within its allowed edits
 * that starts with the same letter (a cook rarely misspells the first
 * letter; two edits need the first two letters and the last); with none, or several equally near, it stays as written. A word
 * is never read as one inside it or around it ("dashi" is not "dash"). Only
 * words `isTarget` accepts are read into; the others are only never changed.
 * Equally near words that name one product (`productOf`: two spellings the
 * synonym table lists for it) are no tie.
 */
export function speller(
  vocabulary: Iterable<string>,
  isTarget: (word: string) => boolean = () => true,
  productOf: (word: string) => string = (word) => word,
): (word: string) => string {
  const byInitial = new Map<string, string[]>();
  const known = new Set<string>();
  for (const word of vocabulary) {
    if (word === "" || known.has(word)) continue;
    known.add(word);
    if (!isTarget(word)) continue;
    const initial = word[0]!;
    const list = byInitial.get(initial);
    if (list === undefined) byInitial.set(initial, [word]);
    else list.push(word);
  }
  const read = new Map<string, string>();
  return (word) => {
    if (word.length < SHORTEST_MISSPELLING || known.has(word)) return word;
    const before = read.get(word);
    if (before !== undefined) return before;
    const limit = editsAllowed(word.length);
    let best = word;
    let bestDistance = limit + 1;
    let ties = 0;
    for (const candidate of byInitial.get(word[0]!) ?? []) {
      if (Math.abs(candidate.length - word.length) > limit || candidate.length < SHORTEST_MISSPELLING - 1) continue;
      if (candidate.includes(word) || word.includes(candidate)) continue;
      const distance = swapDistance(word, candidate);
      // Two edits only where the word keeps its start and its end ("cinammon"), not "tamarillo" as "tomatillo".
      if (distance === 2 && !(candidate[1] === word[1] && candidate.at(-1) === word.at(-1))) continue;
      if (distance < bestDistance) [best, bestDistance, ties] = [candidate, distance, 0];
      else if (distance === bestDistance && productOf(candidate) !== productOf(best)) ties++;
    }
    const result = ties === 0 && bestDistance <= limit ? best : word;
    read.set(word, result);
    return result;
  };
}
