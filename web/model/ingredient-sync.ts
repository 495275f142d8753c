// Making a recipe's stored ingredient lines match an edited list: which rows go,
// which change their text or their key, which lines come in with which keys, and
// the page's own writes that the rows do not show yet.

import { NonEmptyString1000, err, ok, type Result } from "../store/core/index.ts";
import { comparePositions, keysBetween, keysForUnkeyed } from "./position-keys.ts";
import type { IngredientId } from "./schema.ts";

export interface IngredientLineRow {
  readonly id: IngredientId;
  readonly item: string;
  /** Null for a row written before lines had keys. */
  readonly position: string | null;
}

/** One row's write: its new text, its new key, or both. */
export interface IngredientLineUpdate {
  readonly id: IngredientId;
  readonly item?: string;
  readonly position?: string;
}

export interface IngredientLineInsert {
  readonly item: string;
  /** Null for a line added at the end of a list whose rows have no keys yet: it shows last without one. */
  readonly position: string | null;
}

export interface IngredientSyncPlan {
  /** Rows to soft-delete, in row order. */
  readonly deletes: readonly IngredientId[];
  /** Rows that take a new text, a new key, or both, in row order. */
  readonly updates: readonly IngredientLineUpdate[];
  /** Lines to insert as new rows, in list order. */
  readonly inserts: readonly IngredientLineInsert[];
}

/**
 * Kept lines that cannot be stored. `safe` is what can still be written without
 * losing anything: the new lines that fit, added; no row deleted or rewritten,
 * since one of them may be the line the refused one was typed over.
 */
export type IngredientSyncError = {
  readonly type: "InvalidIngredientLines";
  readonly lines: readonly string[];
  readonly safe: IngredientSyncPlan;
};

/** The lines to keep: blank lines and repeats (compared trimmed) left out, each as given. */
export function keptLines(lines: readonly string[]): string[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const line of lines) {
    const trimmed = line.trim();
    if (trimmed === "" || seen.has(trimmed)) continue;
    seen.add(trimmed);
    kept.push(line);
  }
  return kept;
}

/** Rows in the order the list query shows them: by key, rows without one last, ties as given. */
export function inShownOrder<Row extends { readonly position: string | null }>(rows: readonly Row[]): Row[] {
  return rows
    .map((row, i) => ({ row, i }))
    .sort((a, b) => comparePositions(a.row.position, b.row.position) || a.i - b.i)
    .map(({ row }) => row);
}

/** Texts in order with repeats left out: rows that share a text show as one line. */
const distinct = (texts: readonly string[]): string[] => [...new Set(texts)];

/** The rows after `plan`, in the order they show. */
export function rowsAfter(rows: readonly IngredientLineRow[], plan: IngredientSyncPlan): IngredientLineRow[] {
  const deleted = new Set(plan.deletes);
  const updated = new Map(plan.updates.map((u) => [u.id, u]));
  const kept = rows
    .filter((row) => !deleted.has(row.id))
    .map((row) => {
      const update = updated.get(row.id);
      return { id: row.id, item: update?.item ?? row.item, position: update?.position ?? row.position };
    });
  const added = plan.inserts.map((line, i) => ({ id: `insert ${i}` as IngredientId, ...line }));
  return inShownOrder([...kept, ...added]);
}

/** The lines the rows show after `plan`: rows that share a text show as one line. */
export function linesAfter(rows: readonly IngredientLineRow[], plan: IngredientSyncPlan): string[] {
  return distinct(rowsAfter(rows, plan).map((row) => row.item));
}

/**
 * For each kept line, the row that shows it unchanged in a longest run of rows
 * whose texts read in the lines' order (a longest common subsequence); null
 * for the others. Those rows are not written at all.
 */
function unchangedRows(rows: readonly IngredientLineRow[], kept: readonly string[]): (number | null)[] {
  const n = rows.length;
  const m = kept.length;
  const width = m + 1;
  // longest[i * width + j]: the longest such run within rows i.. and lines j..
  const longest = new Uint32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      longest[i * width + j] =
        rows[i]!.item === kept[j] ? longest[(i + 1) * width + j + 1]! + 1 : Math.max(longest[(i + 1) * width + j]!, longest[i * width + j + 1]!);
    }
  }
  const rowOf: (number | null)[] = kept.map(() => null);
  for (let i = 0, j = 0; i < n && j < m; ) {
    if (rows[i]!.item === kept[j]) rowOf[j++] = i++;
    // On a tie the line is passed over first, so an earlier row of one text is the one that stays.
    else if (longest[(i + 1) * width + j]! > longest[i * width + j + 1]!) i++;
    else j++;
  }
  return rowOf;
}

/**
 * A plan that writes only the rows whose line changed: rows whose texts still
 * read in the list's order are left alone; a line whose text moved elsewhere
 * keeps its row and takes a new key; a line whose text changed between the same
 * neighbours keeps its row and key and takes the new text; other lines become
 * new rows with keys between their neighbours', and rows whose text is gone are
 * deleted. Writing one row per changed line keeps edits made apart on two
 * devices apart: each lands on its own row, or on its own field of one row.
 * Rows without a key (written before lines had keys) get keys in the same
 * write where a keyed line is to show after them, in the order they show, their
 * texts untouched; the same keys on every device, so two devices keying one old
 * list apart agree. Compared exactly. Every kept line is checked first:
 * deleting the row that a line too long to store would replace would lose that
 * line, so then only the new lines that fit are planned.
 */
export function planIngredientSync(
  current: readonly IngredientLineRow[],
  lines: readonly string[],
  tieBreaker?: string,
): Result<IngredientSyncPlan, IngredientSyncError> {
  const kept = keptLines(lines);
  const invalid = kept.filter((line) => !NonEmptyString1000.is(line));
  if (invalid.length > 0) {
    // The stored lines the list no longer holds may be the ones the refused lines were
    // typed over: they stand where the first refused line stands, and the new lines
    // that fit are placed around them. Nothing stored is written.
    const stored = inShownOrder(current).map((row) => row.item);
    const keptSet = new Set(kept);
    const missing = stored.filter((item) => !keptSet.has(item));
    const standing = kept.flatMap((line) => (NonEmptyString1000.is(line) ? [line] : line === invalid[0] ? missing : []));
    const planned = planIngredientSync(current, standing, tieBreaker);
    const storedSet = new Set(stored);
    const inserts = planned.ok ? planned.value.inserts.filter((insert) => !storedSet.has(insert.item)) : [];
    return err({ type: "InvalidIngredientLines", lines: invalid, safe: { deletes: [], updates: [], inserts } });
  }
  const rows = inShownOrder(current);
  const keptSet = new Set(kept);
  const rowOf = unchangedRows(rows, kept);

  // Gap g lies between the g-th and the next unchanged row; rows and lines in one gap are neighbours.
  const rowGap: number[] = [];
  const lineGap: number[] = [];
  const unchanged = new Set(rowOf.filter((i) => i !== null));
  for (let i = 0, g = 0; i < rows.length; i++) {
    if (unchanged.has(i)) g++;
    rowGap.push(g);
  }
  for (let j = 0, g = 0; j < kept.length; j++) {
    if (rowOf[j] !== null) g++;
    lineGap.push(g);
  }
  const free = new Set(rows.map((_, i) => i).filter((i) => !unchanged.has(i)));

  // A text that moved: its row goes along.
  const moved = new Set<number>();
  for (let j = 0; j < kept.length; j++) {
    if (rowOf[j] !== null) continue;
    const row = [...free].find((i) => rows[i]!.item === kept[j]);
    if (row === undefined) continue;
    rowOf[j] = row;
    moved.add(j);
    free.delete(row);
  }
  // A text that changed between the same neighbours: its row takes the new text.
  // Rows whose text is kept elsewhere (a second row of one text) are left out of this.
  const edited = new Set<number>();
  for (let j = 0; j < kept.length; j++) {
    if (rowOf[j] !== null) continue;
    const row = [...free].find((i) => rowGap[i] === lineGap[j] && !keptSet.has(rows[i]!.item));
    if (row === undefined) continue;
    rowOf[j] = row;
    edited.add(j);
    free.delete(row);
  }

  // Which lines take a key. Rows without one show after the keyed rows, in the
  // order they were made, and need none while no keyed line follows them: an
  // edit, a delete or a line added at the end leaves an old list's rows unwritten.
  const kind = kept.map((_, j) => (rowOf[j] === null ? "new" : moved.has(j) ? "moved" : rows[rowOf[j]!]!.position === null ? "unkeyed" : "keyed"));
  let trailing = kept.length;
  while (trailing > 0 && kind[trailing - 1] === "new") trailing--;
  let lastKeyed = -1;
  for (let j = 0; j < trailing; j++) if (kind[j] !== "unkeyed") lastKeyed = j;
  // Lines added at the end take keys unless a row without one comes before them: they show after it anyway.
  const trailingKeyed = trailing === 0 || lastKeyed === trailing - 1;
  const lazy = keysForUnkeyed(rows);
  const keys: (string | null)[] = kept.map((_, j) => {
    const row = rowOf[j] === null ? undefined : rows[rowOf[j]!]!;
    if (kind[j] === "keyed") return row!.position;
    if (kind[j] === "unkeyed") return j < lastKeyed ? lazy.get(row!.id)! : null;
    return null;
  });
  const needsKey = (j: number) => (kind[j] === "new" || kind[j] === "moved") && (j < trailing || trailingKeyed);
  for (let j = 0; j < kept.length; ) {
    if (!needsKey(j)) {
      j++;
      continue;
    }
    let end = j;
    while (end < kept.length && needsKey(end)) end++;
    const below = j > 0 ? keys[j - 1]! : null;
    // Two rows of one key (made apart, or by an older device) leave no room between them: go past both.
    const above = keys.slice(end).find((key) => key !== null && (below === null || key > below)) ?? null;
    keysBetween(below, above, end - j, tieBreaker).forEach((key, k) => (keys[j + k] = key));
    j = end;
  }

  const writes = new Map<number, { item?: string; position?: string }>();
  kept.forEach((line, j) => {
    const row = rowOf[j];
    if (row === null || row === undefined) return;
    const position = kind[j] === "moved" || (kind[j] === "unkeyed" && keys[j] !== null) ? { position: keys[j]! } : {};
    const item = edited.has(j) ? { item: line } : {};
    if (position.position !== undefined || item.item !== undefined) writes.set(row, { ...item, ...position });
  });
  const inserts = kept.flatMap((item, j) => (rowOf[j] === null ? [{ item, position: keys[j]! }] : []));
  const gone = [...free].filter((i) => !keptSet.has(rows[i]!.item));
  const updates = rows.flatMap((row, i) => (writes.has(i) ? [{ id: row.id, ...writes.get(i) }] : []));
  // A second row of a kept text stays where it shows after the line's own row, as
  // one line with it; where it shows before it, it would move the line, so it goes.
  const draft = { deletes: gone.map((i) => rows[i]!.id), updates, inserts };
  const shownAt = new Map(rowsAfter(rows, draft).map((row, k) => [row.id, k]));
  let inserted = 0;
  const carrier = new Map(kept.map((line, j) => [line, rowOf[j] === null ? `insert ${inserted++}` : rows[rowOf[j]!]!.id]));
  const seconds = [...free].filter((i) => keptSet.has(rows[i]!.item) && shownAt.get(rows[i]!.id)! < shownAt.get(carrier.get(rows[i]!.item) as IngredientId)!);
  const deleted = new Set([...gone, ...seconds]);
  return ok({ deletes: rows.filter((_, i) => deleted.has(i)).map((row) => row.id), updates, inserts });
}

export interface LineWriteBatch {
  readonly inserts: ReadonlyMap<IngredientId, IngredientLineInsert>;
  readonly updates: ReadonlyMap<IngredientId, Omit<IngredientLineUpdate, "id">>;
  readonly deletes: ReadonlySet<IngredientId>;
}

/**
 * This page's line writes that the subscribed rows may not show yet. The rows lag
 * the worker: a second sync diffed against them alone would insert the first
 * one's lines again. A batch is settled when its mutation's patches have been
 * applied; the worker answers in order, so settling a batch settles every earlier
 * one too (one dropped by an invalid write elsewhere in its microtask among them).
 */
export function createLineWriteTracker() {
  let batches: { readonly seq: number; readonly batch: LineWriteBatch }[] = [];
  let nextSeq = 0;
  return {
    /** The rows with this page's unsettled writes applied (its inserts present, its updates and deletes done), in the order they will show. */
    current(rows: readonly IngredientLineRow[]): IngredientLineRow[] {
      if (batches.length === 0) return [...rows];
      const deleted = new Set<IngredientId>();
      const inserted = new Map<IngredientId, IngredientLineInsert>();
      const updated = new Map<IngredientId, Omit<IngredientLineUpdate, "id">>();
      for (const { batch } of batches) {
        batch.deletes.forEach((id) => deleted.add(id));
        batch.inserts.forEach((line, id) => inserted.set(id, line));
        batch.updates.forEach((update, id) => updated.set(id, { ...updated.get(id), ...update }));
      }
      const shown = new Set(rows.map((row) => row.id));
      const pending = [...inserted].filter(([id]) => !shown.has(id)).map(([id, line]) => ({ id, ...line }));
      return inShownOrder(
        [...rows, ...pending]
          .filter((row) => !deleted.has(row.id))
          .map((row) => {
            const update = updated.get(row.id);
            return { id: row.id, item: update?.item ?? row.item, position: update?.position ?? row.position };
          }),
      );
    },
    /** Records a batch just queued; the returned function settles it. */
    record(batch: LineWriteBatch): () => void {
      const seq = nextSeq++;
      batches.push({ seq, batch });
      return () => {
        batches = batches.filter((entry) => entry.seq > seq);
      };
    },
    get pending(): number {
      return batches.length;
    },
  };
}

export type LineWriteTracker = ReturnType<typeof createLineWriteTracker>;
