// The grocery names the ingredient benchmarks share: the golden normal-form
// names with the prefixes, suffixes and repeats of a list a user builds.
import { readFileSync } from "node:fs";
import { mulberry32 } from "./random.ts";

const names = Object.keys(
  JSON.parse(
    readFileSync(new URL("../web/ingredients/normalize.golden.json", import.meta.url), "utf8"),
  ) as Record<string, string>,
).filter((name) => name.trim() !== "");

const PREFIXES = ["", "", "", "fresh ", "large ", "organic ", "2 ", "Chopped "];
const SUFFIXES = ["", "", "", ", chopped", ", to taste", " (optional)", ", peeled", "s"];

/** A grocery list as a user would build it: repeats, plurals and preparation notes. */
export function groceryItems(count: number, seed: number): { item: string }[] {
  const random = mulberry32(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
  return Array.from({ length: count }, () => ({ item: pick(PREFIXES) + pick(names) + pick(SUFFIXES) }));
}

/** Milliseconds per run of `run`, after a warm-up, over at least `minMs`. */
export function timeMs(run: () => void, minMs = 300): number {
  run(); // warm up
  let rounds = 0;
  const start = performance.now();
  let elapsed = 0;
  do {
    run();
    rounds++;
    elapsed = performance.now() - start;
  } while (elapsed < minMs);
  return elapsed / rounds;
}

/** The 10,000 names the normal-form benchmark measures. */
export const nameSample = (): string[] => groceryItems(10_000, 1).map((entry) => entry.item);
