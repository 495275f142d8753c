// Making a recipe's stored ingredient lines match an edited list: which rows go,
// which lines come in, and the page's own writes that the rows do not show yet.

import { NonEmptyString1000, err, ok, type Result } from "../store/core/index.ts";
import type { IngredientId } from "./schema.ts";

export interface IngredientLineRow {
  readonly id: IngredientId;
  readonly item: string;
}

export interface IngredientSyncPlan {
  /** Rows to soft-delete, in row order. */
  readonly deletes: readonly IngredientId[];
  /** Lines to insert as new rows, in list order. */
  readonly inserts: readonly string[];
}

/** Kept lines that cannot be stored; the sync then writes nothing. */
export type IngredientSyncError = { readonly type: "InvalidIngredientLines"; readonly lines: readonly string[] };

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

/**
 * Compared exactly, so an edited line is a deleted row and a new one. Every kept
 * line is checked first: deleting the row that a line too long to store would
 * replace would lose that line.
 */
export function planIngredientSync(
  current: readonly IngredientLineRow[],
  lines: readonly string[],
): Result<IngredientSyncPlan, IngredientSyncError> {
  const kept = keptLines(lines);
  const invalid = kept.filter((line) => !NonEmptyString1000.is(line));
  if (invalid.length > 0) return err({ type: "InvalidIngredientLines", lines: invalid });
  const keptSet = new Set(kept);
  const stored = new Set(current.map((row) => row.item));
  return ok({
    deletes: current.filter((row) => !keptSet.has(row.item)).map((row) => row.id),
    inserts: kept.filter((line) => !stored.has(line)),
  });
}

export interface LineWriteBatch {
  readonly inserts: ReadonlyMap<IngredientId, string>;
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
    /** The rows with this page's unsettled writes applied: its inserts present, its deletes gone. */
    current(rows: readonly IngredientLineRow[]): IngredientLineRow[] {
      if (batches.length === 0) return [...rows];
      const deleted = new Set<IngredientId>();
      const inserted = new Map<IngredientId, string>();
      for (const { batch } of batches) {
        batch.deletes.forEach((id) => deleted.add(id));
        batch.inserts.forEach((item, id) => inserted.set(id, item));
      }
      const shown = new Set(rows.map((row) => row.id));
      const pending = [...inserted].filter(([id]) => !shown.has(id)).map(([id, item]) => ({ id, item }));
      return [...rows, ...pending].filter((row) => !deleted.has(row.id));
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
