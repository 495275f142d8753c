// The store instance's read path: a query of 10,000 rows of 8 columns loaded
// through the real worker gate (run, first patch, copy across the channel, rows
// converted on the page), and the worker's diff of an unchanged result.
import { diffRows } from "../web/store/worker/row-diff.ts";
import { settled, storeWithWorker } from "../web/store/client/quenli-fixture.ts";
import { tableIdType } from "../web/store/core/id.ts";
import { Number, String } from "../web/store/core/kinds.ts";
import { nullOr } from "../web/store/core/composite.ts";
import type { SqliteRow } from "../web/store/core/sqlite.ts";
import { sized } from "./quick.ts";

const rowCount = sized(10_000, 200);
const tables = {
  items: {
    id: tableIdType("Item"),
    name: String,
    aisle: nullOr(String),
    quantity: nullOr(String),
    unit: nullOr(String),
    amount: Number,
    notes: nullOr(String),
  },
};

const { quenli } = storeWithWorker(tables);
for (let i = 0; i < rowCount; i++) {
  quenli.insert("items", { name: `item ${i}`, aisle: "Produce", quantity: `${i % 7}`, unit: "cup", amount: i, notes: i % 3 === 0 ? null : "fresh" });
}
await settled(quenli);

// Each round asks a query the page has not loaded, so every round is a first load.
const itemsAbove = (floor: number) =>
  quenli.createQuery((db) =>
    db.selectFrom("items").select(["id", "name", "aisle", "quantity", "unit", "amount", "notes", "createdAt"]).where("amount", ">", floor).orderBy("amount"),
  );

let round = 0;
const loadOnce = async (): Promise<number> => {
  const rows = await quenli.loadQuery(itemsAbove(-1 - round++));
  if (rows.length !== rowCount) throw new Error(`expected ${rowCount} rows, got ${rows.length}`);
  return rows.length;
};

// A fixed number of rounds: every loaded query stays in the page's rows and the worker's last rows.
for (let i = 0; i < 2; i++) await loadOnce();
let loaded = 0;
const start = performance.now();
for (let i = 0; i < 8; i++) loaded += await loadOnce();
const seconds = (performance.now() - start) / 1000;
console.log(`store client loadQuery 10000 rows x 8 columns: ${Math.round(loaded / seconds)} rows/s`);

// The worker diffs a result against what the page last had; the same values in new objects.
const previous: SqliteRow[] = [];
for (let i = 0; i < rowCount; i++) {
  previous.push({ id: `id${i}`, name: `item ${i}`, aisle: "Produce", quantity: `${i % 7}`, unit: "cup", amount: i, notes: null, data: new Uint8Array([i & 255, 1, 2]) });
}
const next = previous.map((row) => ({ ...row, data: new Uint8Array(row.data as Uint8Array) }));
if (diffRows(previous, next).length !== 0) throw new Error("an unchanged result gave patches");
for (let i = 0; i < 20; i++) diffRows(previous, next);
let diffs = 0;
const diffStart = performance.now();
while (performance.now() - diffStart < sized(1000, 5)) {
  diffRows(previous, next);
  diffs++;
}
console.log(`store client diffRows unchanged 10000 rows: ${((performance.now() - diffStart) / diffs).toFixed(3)} ms`);
process.exit(0);
