// Two devices of one owner, each a store worker on its own database, through
// the real relay: a recipe's lines and tags read the same, in write order, on
// both, through the query the summaries and the search index read.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { compileQuery, convertRow, createQueryBuilder, type QueryDb } from "../store/client/index.ts";
import { createId, getOrThrow, sql, type DbChange, type DbSchema, type Id } from "../store/core/index.ts";
import { loadSqlite } from "../store/sync/apply-fixture.ts";
import { createAppOwner } from "../store/sync/owner.ts";
import { relayBuilt, startRelay, type RelayFixture } from "../store/sync/relay-fixture.ts";
import { parseQueryKey } from "../store/worker/query-key.ts";
import { startRelayDevice, type RelayDevice } from "../store/worker/relay-device-fixture.ts";
import { createRandomBytes } from "../store/core/random.ts";
import { planIngredientSync, type IngredientLineRow, type IngredientSyncPlan } from "./ingredient-sync.ts";
import { inListOrder } from "./list-order.ts";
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

const linesOf = (device: RelayDevice, recipeId: Id): IngredientLineRow[] =>
  getOrThrow(
    device.sqlite.exec(
      parseQueryKeyOrThrow(
        compileQuery(inListOrder(builder.selectFrom("ingredients").select(["id", "item", "position"]).where("recipeId", "=", recipeId as never).where("isDeleted", "is not", 1), "ingredients")),
      ),
    ),
  ).rows as unknown as IngredientLineRow[];

const parseQueryKeyOrThrow = (query: Parameters<typeof parseQueryKey>[0]) => getOrThrow(parseQueryKey(query));

const rowsOf = (device: RelayDevice) => getOrThrow(device.sqlite.exec(indexQuery)).rows.map((row) => convertRow(row) as unknown as RecipeIndexRow);

const itemsOf = (row: RecipeIndexRow) => (row.ingredients ?? []).map((line) => line.item);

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

/** The plan's writes, one change per row, as the recipe editor queues them. */
const planChanges = (recipeId: Id, plan: IngredientSyncPlan): DbChange[] => [
  ...plan.deletes.map((id) => ({ ...update("ingredients", id, {}), isDelete: true })),
  ...plan.updates.map(({ id, ...values }) => update("ingredients", id, values)),
  ...plan.inserts.map((line) => insert("ingredients", { recipeId, ...line })),
];

/** Makes the recipe's lines on `device` read `lines`, as the editor does. */
const editLines = (device: RelayDevice, recipeId: Id, lines: readonly string[]) =>
  device.mutate(planChanges(recipeId, getOrThrow(planIngredientSync(linesOf(device, recipeId), lines))));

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

  async function twoDevices() {
    const owner = createAppOwner(createRandomBytes().create(32));
    const options = { url: relay.url, schema, owner, retryOptions: { initialDelay: 20, maxDelay: 200 } };
    const pair = [await startRelayDevice(options), await startRelayDevice(options)] as const;
    devices.push(...pair);
    await until(() => pair.every((device) => device.isOpen()), "both connections");
    return pair;
  }

  /** Both devices hold the same changes (their timestamp indexes agree) and read the same lines. */
  const settled = (a: RelayDevice, b: RelayDevice, recipeId: Id, what: string) =>
    until(() => {
      const [x, y] = [a.index(), b.index()];
      return x.size === y.size && x.fingerprint !== null && y.fingerprint !== null && x.fingerprint.every((byte, i) => byte === y.fingerprint![i]) &&
        JSON.stringify(linesOf(a, recipeId)) === JSON.stringify(linesOf(b, recipeId));
    }, what);

  const stew = ["onion", "carrots", "potatoes"];
  // Each case: the lines both devices start from, what A and B make of them while apart, and what both must read after.
  test.each<{ case: string; start: string[]; unkeyed?: true; onA: string[]; onB: string[]; after: string[][] }>([
    { case: "A types a line at the top, B edits the second", start: stew, onA: ["2 tbsp oil", ...stew], onB: ["onion", "carrots, sliced", "potatoes"], after: [["2 tbsp oil", "onion", "carrots, sliced", "potatoes"]] },
    { case: "A adds a line at the end, B deletes the middle one", start: stew, onA: [...stew, "salt"], onB: ["onion", "potatoes"], after: [["onion", "potatoes", "salt"]] },
    { case: "A types a line above the middle one, B deletes that one", start: stew, onA: ["onion", "garlic", "carrots", "potatoes"], onB: ["onion", "potatoes"], after: [["onion", "garlic", "potatoes"]] },
    { case: "A moves a line to the top, B edits it", start: [...stew, "salt"], onA: ["salt", ...stew], onB: [...stew, "salt, to taste"], after: [["salt, to taste", ...stew]] },
    { case: "A edits a line, B edits another one", start: stew, onA: ["red onion", "carrots", "potatoes"], onB: ["onion", "carrots", "new potatoes"], after: [["red onion", "carrots", "new potatoes"]] },
    { case: "both type a line at one place", start: stew, onA: ["onion", "garlic", "carrots", "potatoes"], onB: ["onion", "thyme", "carrots", "potatoes"], after: [["onion", "garlic", "thyme", "carrots", "potatoes"], ["onion", "thyme", "garlic", "carrots", "potatoes"]] },
    { case: "lines written before keys: A types at the top, B edits the second", start: stew, unkeyed: true, onA: ["2 tbsp oil", ...stew], onB: ["onion", "carrots, sliced", "potatoes"], after: [["2 tbsp oil", "onion", "carrots, sliced", "potatoes"]] },
    { case: "lines written before keys: A moves the last to the top, B adds one at the end", start: stew, unkeyed: true, onA: ["potatoes", "onion", "carrots"], onB: [...stew, "bay leaf"], after: [["potatoes", "onion", "carrots", "bay leaf"]] },
  ])("$case: both edits are kept, nothing is lost or brought back", async ({ start, unkeyed, onA, onB, after }) => {
    const [a, b] = await twoDevices();
    const recipeId = createId();
    a.mutate([insert("recipes", { title: "Stew", method: "", rating: 0 }, recipeId)]);
    // Rows of an older device or an import carry no key.
    if (unkeyed) a.mutate(start.map((item) => insert("ingredients", { recipeId, item })));
    else editLines(a, recipeId, start);
    await settled(a, b, recipeId, "the first lines on both");
    expect(linesOf(b, recipeId).map((line) => line.item)).toEqual(start);

    a.partition();
    b.partition();
    editLines(a, recipeId, onA);
    editLines(b, recipeId, onB);
    await until(() => linesOf(a, recipeId).map((l) => l.item).join() === onA.join() && linesOf(b, recipeId).map((l) => l.item).join() === onB.join(), "each edit on its own device");
    a.heal();
    b.heal();
    await settled(a, b, recipeId, "both edits on both");
    const read = linesOf(a, recipeId).map((line) => line.item);
    expect(after).toContainEqual(read);
    expect(itemsOf(rowsOf(b)[0]!)).toEqual(read);
    for (const device of [a, b]) expect(device.out.filter((m) => m.type === "onError")).toEqual([]);
  }, 30_000);

  // A stew as people type and paste it: fractions, accents, an inch mark, blanks kept at the ends.
  const stew15 = [
    "2 lb beef chuck, cut into 1½-inch cubes",
    "Kosher salt & freshly ground black pepper",
    "3 tbsp olive oil",
    "2 medium onions, chopped",
    "4 cloves garlic, minced",
    "2 tbsp tomato paste",
    "¼ cup all-purpose flour",
    "1 cup dry red wine (Côtes du Rhône)",
    "4 cups beef stock",
    "2 bay leaves",
    "1 tsp dried thyme",
    '1 lb carrots, peeled & cut into 1" pieces',
    "1½ lb Yukon Gold potatoes",
    "1 cup frozen peas",
    "  chopped parsley, to serve ",
  ];
  test.each([
    ["with keys", false],
    ["written before keys", true],
  ])("a 15-line recipe (%s) edited on both devices apart keeps every edit of both", async (_case, unkeyed) => {
    const [a, b] = await twoDevices();
    const recipeId = createId();
    a.mutate([insert("recipes", { title: "Beef stew", method: "<p>Brown, then braise.</p>", rating: 0 }, recipeId)]);
    if (unkeyed) a.mutate(stew15.map((item) => insert("ingredients", { recipeId, item })));
    else editLines(a, recipeId, stew15);
    await settled(a, b, recipeId, "the recipe on both");
    const line = (n: number) => stew15[n - 1]!;
    const range = (from: number, to: number) => stew15.slice(from - 1, to);

    a.partition();
    b.partition();
    // A: edits line 3, types two lines after line 5, moves the peas to the top.
    editLines(a, recipeId, [line(14), ...range(1, 2), "3 tbsp extra-virgin olive oil", ...range(4, 5), "1 tsp smoked paprika", "½ tsp crème fraîche", ...range(6, 13), line(15)]);
    // B: deletes the bay leaves, edits the carrots and the peas, adds a line at the end.
    editLines(b, recipeId, [...range(1, 9), line(11), "1 lb carrots, sliced", line(13), "1½ cups frozen peas", line(15), "Crusty bread, to serve"]);
    a.heal();
    b.heal();
    await settled(a, b, recipeId, "both edits on both");
    const expected = [
      "1½ cups frozen peas",
      ...range(1, 2),
      "3 tbsp extra-virgin olive oil",
      ...range(4, 5),
      "1 tsp smoked paprika",
      "½ tsp crème fraîche",
      ...range(6, 9),
      line(11),
      "1 lb carrots, sliced",
      line(13),
      line(15),
      "Crusty bread, to serve",
    ];
    expect(linesOf(a, recipeId).map((l) => l.item)).toEqual(expected);
    expect(itemsOf(rowsOf(b)[0]!)).toEqual(expected);
    // One row per line: nothing brought back, nothing doubled.
    const live = getOrThrow(b.sqlite.exec(sql`select count(*) as n from ingredients where "isDeleted" is not 1;`)).rows[0]!.n;
    expect(live).toBe(expected.length);
  }, 30_000);

  test("a device of the version before keys and a newer one edit one recipe apart: both edits are kept, its lines show last", async () => {
    const owner = createAppOwner(createRandomBytes().create(32));
    const options = { url: relay.url, owner, retryOptions: { initialDelay: 20, maxDelay: 200 } };
    // The older device's tables have no position column.
    const older: DbSchema = { ...schema, tables: Object.fromEntries(Object.entries(schema.tables).map(([table, columns]) => [table, new Set([...columns].filter((c) => c !== "position"))])) };
    const a = await startRelayDevice({ ...options, schema });
    const b = await startRelayDevice({ ...options, schema: older });
    devices.push(a, b);
    await until(() => a.isOpen() && b.isOpen(), "both connections");
    const recipeId = createId();
    a.mutate([insert("recipes", { title: "Stew", method: "", rating: 0 }, recipeId)]);
    editLines(a, recipeId, stew);
    const oldLines = () =>
      getOrThrow(b.sqlite.exec(sql`select "item" from "ingredients" where "recipeId" = ${recipeId} and "isDeleted" is not 1 order by "createdAt", "createdTimestamp", "id";`)).rows.map((row) => row.item);
    await until(() => oldLines().length === 3, "the lines on the older device");

    a.partition();
    b.partition();
    editLines(a, recipeId, ["2 tbsp oil", ...stew]);
    // The older device adds its line as it always did: a new row at the end, no key.
    b.mutate([insert("ingredients", { recipeId, item: "salt" })]);
    a.heal();
    b.heal();
    await until(() => linesOf(a, recipeId).length === 5 && oldLines().length === 5, "both edits on both");
    expect(linesOf(a, recipeId).map((line) => line.item)).toEqual(["2 tbsp oil", ...stew, "salt"]);
    // The keys wait on the older device until its schema knows them; nothing failed.
    const waiting = getOrThrow(b.sqlite.exec(sql`select count(*) as n from quenli_message_quarantine where "column" = 'position';`)).rows[0]!.n;
    expect(waiting).toBe(4);
    for (const device of [a, b]) expect(device.out.filter((m) => m.type === "onError")).toEqual([]);
  }, 30_000);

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
    const edited = lines.with(9, "10 g item, chopped");
    editLines(b, recipeId, edited);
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
