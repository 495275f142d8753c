// Two devices of one owner, each a store worker on its own database, through
// the real relay: a recipe's lines and tags read the same, in write order, on
// both, through the query the summaries and the search index read.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { compileQuery, convertRow, createQueryBuilder, type QueryDb } from "../store/client/index.ts";
import { createId, getOrThrow, type DbChange, type DbSchema, type Id } from "../store/core/index.ts";
import { loadSqlite } from "../store/sync/apply-fixture.ts";
import { createAppOwner } from "../store/sync/owner.ts";
import { relayBuilt, startRelay, type RelayFixture } from "../store/sync/relay-fixture.ts";
import { parseQueryKey } from "../store/worker/query-key.ts";
import { startRelayDevice, type RelayDevice } from "../store/worker/relay-device-fixture.ts";
import { createRandomBytes } from "../store/core/random.ts";
import { planIngredientSync } from "./ingredient-sync.ts";
import { recipeIndexQuery, type RecipeIndexRow } from "./recipe-index.ts";
import { summaryFromRow } from "./recipe-search.ts";
import { appIndexes, appSchema, type AppSchema, type IngredientId, type RecipeTagId } from "./schema.ts";
import { tagChips } from "./tag-texts.ts";

beforeAll(loadSqlite, 60_000);

const schema: DbSchema = {
  tables: Object.fromEntries(Object.entries(appSchema).map(([table, columns]) => [table, new Set(Object.keys(columns).filter((c) => c !== "id"))])),
  indexes: [...appIndexes],
};
const builder = createQueryBuilder<QueryDb<AppSchema>>();
const indexQuery = getOrThrow(parseQueryKey(recipeIndexQuery({ createQuery: (build) => compileQuery(build(builder)) })));

const rowsOf = (device: RelayDevice) => getOrThrow(device.sqlite.exec(indexQuery)).rows.map((row) => convertRow(row) as unknown as RecipeIndexRow);

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition: () => boolean, what: string, ms = 10_000) {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

const insert = (table: string, values: Record<string, unknown>, id: Id = createId()): DbChange =>
  ({ table, id, values, isInsert: true, isDelete: null }) as DbChange;
const update = (table: string, id: string, values: Record<string, unknown>): DbChange =>
  ({ table, id, values, isInsert: false, isDelete: null }) as DbChange;

describe.skipIf(!relayBuilt())("a recipe on two devices through the real relay", () => {
  let relay: RelayFixture;
  let devices: RelayDevice[] = [];
  beforeAll(async () => {
    relay = await startRelay();
  });
  afterAll(async () => {
    for (const device of devices) device.dispose();
    await relay.remove();
  });

  test("lines of one batch, an edit of line 10 and tags added while apart read the same on both", async () => {
    const owner = createAppOwner(createRandomBytes().create(32));
    const options = { url: relay.url, schema, owner, retryOptions: { initialDelay: 20, maxDelay: 200 } };
    const a = await startRelayDevice(options);
    const b = await startRelayDevice(options);
    devices = [a, b];
    await until(() => a.isOpen() && b.isOpen(), "both connections");
    const both = (check: (rows: RecipeIndexRow[]) => boolean, what: string) => until(() => check(rowsOf(a)) && check(rowsOf(b)), what);

    // One batch, as an import writes it: the recipe, then its lines in file order.
    const recipeId = createId();
    const lines = Array.from({ length: 20 }, (_, i) => `${20 - i} g item ${String.fromCharCode(97 + ((i * 7) % 26))}`);
    a.mutate([insert("recipes", { title: "Stew", method: "", rating: 0 }, recipeId), ...lines.map((item) => insert("ingredients", { recipeId, item }))]);
    const itemsOn = (rows: RecipeIndexRow[]) => (rows[0]?.ingredients ?? []).map((line) => line.item);
    await both((rows) => itemsOn(rows).length === 20, "the lines on both");
    expect(itemsOn(rowsOf(a))).toEqual(lines);
    expect(itemsOn(rowsOf(b))).toEqual(lines);

    // B edits line 10 as the editor does; it stays line 10 on A too.
    const current = (rowsOf(b)[0]!.ingredients ?? []).map((line) => ({ id: line.id as IngredientId, item: line.item }));
    const edited = lines.with(9, "10 g item, chopped");
    const plan = getOrThrow(planIngredientSync(current, edited));
    b.mutate([
      ...plan.deletes.map((id) => ({ ...update("ingredients", id, {}), isDelete: true })),
      ...plan.updates.map(({ id, item }) => update("ingredients", id, { item })),
      ...plan.inserts.map((item) => insert("ingredients", { recipeId, item })),
    ]);
    await both((rows) => itemsOn(rows)[9] === "10 g item, chopped", "the edit on both");
    expect(itemsOn(rowsOf(a))).toEqual(edited);

    // The same tag, in two spellings, added on each device while both are cut off.
    a.partition();
    b.partition();
    a.mutate([insert("recipeTags", { recipeId, tag: "shared" })]);
    b.mutate([insert("recipeTags", { recipeId, tag: "Shared" }), insert("recipeTags", { recipeId, tag: "quick" })]);
    a.heal();
    b.heal();
    await both((rows) => (rows[0]?.tags ?? []).length === 3, "every tag row on both");
    const [onA, onB] = [summaryFromRow(rowsOf(a)[0]!), summaryFromRow(rowsOf(b)[0]!)];
    expect(onA.tags).toEqual(onB.tags);
    expect(onA.tags.map((tag) => tag.toLowerCase()).sort()).toEqual(["quick", "shared"]);
    expect(onA.ingredients).toEqual(edited);

    // Removing the one chip on A removes both rows, on B as well.
    const chip = tagChips((rowsOf(a)[0]!.tags ?? []).map((t) => ({ tag: t.tag, id: t.id as RecipeTagId }))).find((c) => c.tag.toLowerCase() === "shared")!;
    expect(chip.ids).toHaveLength(2);
    a.mutate(chip.ids.map((id) => ({ ...update("recipeTags", id, {}), isDelete: true })));
    await both((rows) => (rows[0]?.tags ?? []).length === 1, "the removal on both");
    expect(summaryFromRow(rowsOf(b)[0]!).tags).toEqual(["quick"]);
    for (const device of devices) expect(device.out.filter((m) => m.type === "onError")).toEqual([]);
  }, 30_000);
});
