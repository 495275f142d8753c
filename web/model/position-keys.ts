// Position keys of list rows (a recipe's ingredient lines and tags):
// fractional-indexing keys, so that a line put between two others writes its own
// row only. A key made here ends in this device's tie-breaker, so two devices
// putting a line at one place apart never make equal keys. Keys compare as plain
// text, in JavaScript as in SQLite.

import { generateKeyBetween, generateNKeysBetween } from "fractional-indexing";

const digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/** Characters of a key: never the library's zero digit last, which it refuses. */
export function createTieBreaker(random: (n: number) => Uint8Array = (n) => crypto.getRandomValues(new Uint8Array(n))): string {
  const bytes = random(5);
  // 62 does not divide 256: the slight lean to low digits does not matter here.
  return Array.from(bytes, (b, i) => digits[i === bytes.length - 1 ? 1 + (b % 61) : b % 62]).join("");
}

/** This page's tie-breaker: one per device and start. */
const deviceTieBreaker = createTieBreaker();

/**
 * A key strictly between `below` and `above` (null: no bound) that ends in
 * `tieBreaker`. The library may answer with a prefix of `above` ("a0" below
 * "a0V"), which the tie-breaker would push past it; then a key nearer `above`
 * is taken, which stops being its prefix within its length.
 */
export function keyBetween(below: string | null, above: string | null, tieBreaker: string = deviceTieBreaker): string {
  let key = generateKeyBetween(below, above);
  while (above !== null && key + tieBreaker >= above) key = generateKeyBetween(key, above);
  return key + tieBreaker;
}

/** `n` keys in order strictly between the bounds, each ending in `tieBreaker`, spread as the library spreads them. */
export function keysBetween(below: string | null, above: string | null, n: number, tieBreaker: string = deviceTieBreaker): string[] {
  const spread = generateNKeysBetween(below, above, n);
  return spread.map((start, i) => {
    // The previous key stays below `start`, so starting there keeps the order.
    const upper = spread[i + 1] ?? above;
    let key = start;
    while (upper !== null && key + tieBreaker >= upper) key = generateKeyBetween(key, upper);
    return key + tieBreaker;
  });
}

/** A row of a list as shown: `position` null for a row written before rows had keys. */
export interface PositionedRow<Id extends string = string> {
  readonly id: Id;
  readonly position: string | null;
}

/**
 * Keys for the rows without one, in the order shown (rows without a key show
 * after those with one, in the order they were made). The keys carry no
 * tie-breaker: two devices that key the same old list apart give its rows the
 * same keys, so whichever write wins, the rows keep their order.
 */
export function keysForUnkeyed<Id extends string>(rows: readonly PositionedRow<Id>[]): Map<Id, string> {
  const keys = new Map<Id, string>();
  let i = 0;
  while (i < rows.length) {
    if (rows[i]!.position !== null) {
      i++;
      continue;
    }
    let end = i;
    while (end < rows.length && rows[end]!.position === null) end++;
    const below = i > 0 ? rows[i - 1]!.position : null;
    const above = end < rows.length ? rows[end]!.position : null;
    // Rows shown out of key order leave no room: key the run after the highest key instead.
    const run = above !== null && below !== null && below >= above ? generateNKeysBetween(highest(rows), null, end - i) : generateNKeysBetween(below, above, end - i);
    for (let k = i; k < end; k++) keys.set(rows[k]!.id, run[k - i]!);
    i = end;
  }
  return keys;
}

const highest = (rows: readonly PositionedRow[]): string | null =>
  rows.reduce<string | null>((max, row) => (row.position !== null && (max === null || row.position > max) ? row.position : max), null);

/** Compares as the list query orders: by key, rows without one last; equal keys leave the given order. */
export const comparePositions = (a: string | null, b: string | null): number =>
  a === b ? 0 : a === null ? 1 : b === null ? -1 : a < b ? -1 : 1;

/**
 * The key of a row added after `rows` (in the order shown), or null when the
 * last of them has none: a row without a key shows after every keyed one, in
 * the order rows were made, so the new row shows last without one too and the
 * old rows stay unwritten.
 */
export function appendPosition(rows: readonly { readonly position: string | null }[], tieBreaker?: string): string | null {
  const last = rows.at(-1);
  if (last !== undefined && last.position === null) return null;
  return keyBetween(last?.position ?? null, null, tieBreaker);
}
