// Making a recipe's stored ingredient lines match an edited list: which rows go,
// which change their text, which lines come in, and the page's own writes that
// the rows do not show yet.

import { NonEmptyString1000, err, ok, type Result } from "../store/core/index.ts";
import type { IngredientId } from "./schema.ts";

export interface IngredientLineRow {
  readonly id: IngredientId;
  readonly item: string;
}

export interface IngredientLineUpdate {
  readonly id: IngredientId;
  readonly item: string;
}

export interface IngredientSyncPlan {
  /** Rows to soft-delete, in row order. */
  readonly deletes: readonly IngredientId[];
  /** Rows that take a new text in place, in row order. */
  readonly updates: readonly IngredientLineUpdate[];
  /** Lines to insert as new rows, in list order. */
  readonly inserts: readonly string[];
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

/**
 * The lines the rows show after `plan`: the rows that stay, in their order and
 * with their new texts, then the new rows (lines are shown in creation order).
 */
export function linesAfter(rows: readonly IngredientLineRow[], plan: IngredientSyncPlan): string[] {
  const deleted = new Set(plan.deletes);
  const updated = new Map(plan.updates.map((u) => [u.id, u.item]));
  return [...rows.filter((row) => !deleted.has(row.id)).map((row) => updated.get(row.id) ?? row.item), ...plan.inserts];
}

/** Texts in order with repeats left out: rows that share a text show as one line. */
const distinct = (texts: readonly string[]): string[] => [...new Set(texts)];

const sameLines = (a: readonly string[], b: readonly string[]): boolean => a.length === b.length && a.every((text, i) => text === b[i]);

/**
 * The plan that compares texts only: rows whose text is gone are deleted, new
 * texts are inserted. It keeps a row whose text stays and never rewrites one,
 * so edits made apart on two devices both survive.
 */
function textPlan(current: readonly IngredientLineRow[], kept: readonly string[]): IngredientSyncPlan {
  const keptSet = new Set(kept);
  const stored = new Set(current.map((row) => row.item));
  return {
    deletes: current.filter((row) => !keptSet.has(row.item)).map((row) => row.id),
    updates: [],
    inserts: kept.filter((line) => !stored.has(line)),
  };
}

// Costs of the order-keeping plan: fewest writes first, then fewest rewritten rows.
const WRITE = 1000;
const REWRITE = WRITE + 1;

/**
 * A plan after which the rows show `kept` in order. New rows always come last,
 * so the first lines of the list are given to rows that stay (in their order,
 * rewriting the text of those that differ), the rest become new rows, and the
 * other rows are deleted. Of all such plans this takes the one with the fewest
 * writes, and of those the one that rewrites the fewest rows: an edited line
 * keeps its row and its place, a line typed in the middle moves the texts after
 * it down by one row. Two rows of one text (from two devices) are two rows
 * here: one of them may take another line or go.
 */
function orderPlan(current: readonly IngredientLineRow[], kept: readonly string[]): IngredientSyncPlan {
  const rows = current;
  const n = rows.length;
  const m = kept.length;
  const width = m + 1;
  // cost[i * width + j]: the first i rows carry the first j lines, the rest of those rows deleted.
  const cost = new Float64Array((n + 1) * width).fill(Infinity);
  const tookLine = new Uint8Array((n + 1) * width);
  cost[0] = 0;
  for (let i = 1; i <= n; i++) {
    const item = rows[i - 1]!.item;
    for (let j = 0; j <= Math.min(i, m); j++) {
      let best = cost[(i - 1) * width + j]! + WRITE;
      let took = 0;
      if (j > 0) {
        const carry = cost[(i - 1) * width + j - 1]! + (item === kept[j - 1] ? 0 : REWRITE);
        if (carry < best) {
          best = carry;
          took = 1;
        }
      }
      cost[i * width + j] = best;
      tookLine[i * width + j] = took;
    }
  }
  let carried = 0;
  for (let j = 1; j <= Math.min(n, m); j++) {
    if (cost[n * width + j]! + (m - j) * WRITE < cost[n * width + carried]! + (m - carried) * WRITE) carried = j;
  }
  const deletes: IngredientId[] = [];
  const updates: IngredientLineUpdate[] = [];
  for (let i = n, j = carried; i > 0; i--) {
    const row = rows[i - 1]!;
    if (tookLine[i * width + j] === 1) {
      j--;
      if (row.item !== kept[j]) updates.push({ id: row.id, item: kept[j]! });
    } else deletes.push(row.id);
  }
  return { deletes: deletes.reverse(), updates: updates.reverse(), inserts: kept.slice(carried) };
}

/**
 * Compared exactly. When comparing texts alone already leaves the lines in the
 * list's order (lines added at the end, lines removed), that is the plan;
 * otherwise rows take new texts in place so that the order holds. Every kept
 * line is checked first: deleting the row that a line too long to store would
 * replace would lose that line, so then only the new lines that fit are planned.
 */
export function planIngredientSync(
  current: readonly IngredientLineRow[],
  lines: readonly string[],
): Result<IngredientSyncPlan, IngredientSyncError> {
  const kept = keptLines(lines);
  const invalid = kept.filter((line) => !NonEmptyString1000.is(line));
  if (invalid.length > 0) {
    const stored = new Set(current.map((row) => row.item));
    const inserts = kept.filter((line) => NonEmptyString1000.is(line) && !stored.has(line));
    return err({ type: "InvalidIngredientLines", lines: invalid, safe: { deletes: [], updates: [], inserts } });
  }
  const plan = textPlan(current, kept);
  if (sameLines(distinct(linesAfter(current, plan)), kept)) return ok(plan);
  return ok(orderPlan(current, kept));
}

export interface LineWriteBatch {
  readonly inserts: ReadonlyMap<IngredientId, string>;
  readonly updates: ReadonlyMap<IngredientId, string>;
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
    /** The rows with this page's unsettled writes applied: its inserts present (last, as they will show), its rewrites and deletes done. */
    current(rows: readonly IngredientLineRow[]): IngredientLineRow[] {
      if (batches.length === 0) return [...rows];
      const deleted = new Set<IngredientId>();
      const inserted = new Map<IngredientId, string>();
      const updated = new Map<IngredientId, string>();
      for (const { batch } of batches) {
        batch.deletes.forEach((id) => deleted.add(id));
        batch.inserts.forEach((item, id) => inserted.set(id, item));
        batch.updates.forEach((item, id) => updated.set(id, item));
      }
      const shown = new Set(rows.map((row) => row.id));
      const pending = [...inserted].filter(([id]) => !shown.has(id)).map(([id, item]) => ({ id, item }));
      return [...rows, ...pending].filter((row) => !deleted.has(row.id)).map((row) => ({ id: row.id, item: updated.get(row.id) ?? row.item }));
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
