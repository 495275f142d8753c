import { sql } from "kysely";
import { describe, expect, test } from "vitest";
import { appIndexes, appSchema } from "../../model/schema.ts";
import { ValidDbChangeValues } from "../core/changes.ts";
import { Boolean } from "../core/kinds.ts";
import { createId, tableIdType } from "../core/id.ts";
import type { DbWorkerInput } from "../worker/messages.ts";
import { createQuenli, invalidDbChangeMessage, netOwnerUses } from "./quenli.ts";
import { emptyRows } from "./query.ts";
import { settled, storeWithWorker, until } from "./quenli-fixture.ts";
import { createRandomBytes } from "../core/random.ts";
import { recordingConsole } from "../core/sqlite-fixture.ts";
import { createSqliteDriver } from "../core/sqlite-driver.ts";
import { createTime } from "../core/time.ts";
import type { Mnemonic } from "../core/refinements.ts";
import type { RecipeId } from "../../model/schema.ts";

const ofType = <T extends DbWorkerInput["type"]>(sent: readonly DbWorkerInput[], type: T) =>
  sent.filter((m): m is Extract<DbWorkerInput, { type: T }> => m.type === type);

const recipe = (title: string) => ({ title, method: "", rating: 0 });

function recipesStore() {
  const store = storeWithWorker(appSchema, { indexes: () => appIndexes });
  const titles = store.quenli.createQuery((db) =>
    db.selectFrom("recipes").select(["id", "title", "rating"]).where("isDeleted", "is not", 1).orderBy("title"),
  );
  return { ...store, titles };
}

describe("writes", () => {
  test("two inserts and an update become one mutate in call order, with the ids returned", async () => {
    const { quenli, sent, titles } = recipesStore();
    const a = quenli.insert("recipes", recipe("Apple pie"));
    const b = quenli.insert("recipes", recipe("Bread"));
    if (!a.ok || !b.ok) throw new Error("inserts failed");
    quenli.update("recipes", { id: a.value.id, rating: 5 });
    await settled(quenli);

    const mutates = ofType(sent, "mutate");
    expect(mutates).toHaveLength(1);
    expect(mutates[0]!.changes.map((c) => [c.id, c.isInsert, c.values])).toEqual([
      [a.value.id, true, { title: "Apple pie", method: "", rating: 0 }],
      [b.value.id, true, { title: "Bread", method: "", rating: 0 }],
      [a.value.id, false, { rating: 5 }],
    ]);
    expect(await quenli.loadQuery(titles)).toEqual([
      { id: a.value.id, title: "Apple pie", rating: 5 },
      { id: b.value.id, title: "Bread", rating: 0 },
    ]);
  });

  test("an empty title gives its error, and the valid write of the same run is not written", async () => {
    const { quenli, sent, titles } = recipesStore();
    const valid = quenli.insert("recipes", recipe("Soup"));
    const invalid = quenli.insert("recipes", recipe(""));
    expect(valid.ok).toBe(true);
    expect(invalid).toEqual({
      ok: false,
      error: { type: "Object", value: recipe(""), reason: { kind: "Props", errors: { title: { type: "MinLength", value: "", min: 1 } } } },
    });
    await settled(quenli);
    expect(ofType(sent, "mutate")).toEqual([]);
    expect(await quenli.loadQuery(titles)).toEqual([]);
  });

  test("onlyValidate answers and queues nothing", async () => {
    const { quenli, sent } = recipesStore();
    expect(quenli.insert("recipes", recipe("Soup"), { onlyValidate: true }).ok).toBe(true);
    expect(quenli.insert("recipes", recipe(""), { onlyValidate: true }).ok).toBe(false);
    // A failed validation-only write does not spoil a real one either.
    quenli.insert("recipes", recipe("Stew"));
    await settled(quenli);
    expect(ofType(sent, "mutate").map((m) => m.changes.map((c) => c.values.title))).toEqual([["Stew"]]);
  });

  test.each([
    ["isDeleted 1 is a delete with no values", { isDeleted: 1 }, { values: {}, isDelete: true }],
    ["isDeleted 0 is a restore", { isDeleted: 0 }, { values: {}, isDelete: false }],
    ["no isDeleted leaves it alone", { rating: 2 }, { values: { rating: 2 }, isDelete: null }],
  ] as const)("an update with %s", async (_rule, values, change) => {
    const { quenli, sent } = recipesStore();
    const id = createId() as RecipeId;
    quenli.update("recipes", { id, ...values });
    await settled(quenli);
    expect(ofType(sent, "mutate")[0]!.changes).toEqual([{ table: "recipes", id, isInsert: false, ...change }]);
  });

  test("upsert takes the given id and writes a row", async () => {
    const { quenli, titles } = recipesStore();
    const id = createId() as RecipeId;
    expect(quenli.upsert("recipes", { id, ...recipe("Soup") })).toEqual({ ok: true, value: { id } });
    await settled(quenli);
    expect(await quenli.loadQuery(titles)).toEqual([{ id, title: "Soup", rating: 0 }]);
  });

  test("completion callbacks run in order when the batch has been applied", async () => {
    const { quenli, titles } = recipesStore();
    const done: string[] = [];
    quenli.insert("recipes", recipe("A"), { onComplete: () => done.push(`a:${quenli.getQueryRows(titles).length}`) });
    quenli.insert("recipes", recipe("B"), { onComplete: () => done.push("b") });
    quenli.subscribeQuery(titles)(() => undefined);
    expect(done).toEqual([]);
    await settled(quenli);
    // The rows are in place before the callbacks run.
    expect(done).toEqual(["a:2", "b"]);
  });

  test("a column type whose values are not SQLite values is a fault of the table map", () => {
    const { quenli } = storeWithWorker({ flags: { id: tableIdType("Flag"), on: Boolean } });
    expect(() => quenli.insert("flags", { on: true })).toThrow(invalidDbChangeMessage("flags"));
    expect(invalidDbChangeMessage("flags")).toBe("Invalid DbChange for table 'flags': Please check schema type errors.");
  });
});

describe("loads and patches", () => {
  test("two loads post one query; a load after the rows came back is the same fulfilled promise", async () => {
    const { quenli, sent, titles } = recipesStore();
    const first = quenli.loadQuery(titles);
    expect(quenli.loadQuery(titles)).toBe(first);
    await first;
    expect(ofType(sent, "query")).toEqual([expect.objectContaining({ queries: [titles] })]);
    const third = quenli.loadQuery(titles);
    expect(third).toBe(first);
    expect(third).toMatchObject({ status: "fulfilled", value: [] });
    await settled(quenli);
    expect(ofType(sent, "query")).toHaveLength(1);
  });

  test("an unchanged result keeps its list; a one-row change keeps the other row objects", async () => {
    const { quenli, titles } = recipesStore();
    const a = quenli.insert("recipes", recipe("A"));
    quenli.insert("recipes", recipe("B"));
    let renders = 0;
    quenli.subscribeQuery(titles)(() => void renders++);
    await settled(quenli);
    const before = quenli.getQueryRows(titles);
    expect(before).toHaveLength(2);
    expect(renders).toBe(1);

    // A write elsewhere re-runs the query with an empty patch list.
    quenli.insert("groceryLists", { name: "Week" });
    await settled(quenli);
    expect(quenli.getQueryRows(titles)).toBe(before);
    expect(renders).toBe(1);

    if (!a.ok) throw new Error("insert failed");
    quenli.update("recipes", { id: a.value.id, rating: 9 });
    await settled(quenli);
    const after = quenli.getQueryRows(titles);
    expect(after).not.toBe(before);
    expect(after[0]).toEqual({ ...before[0], rating: 9 });
    expect(after[1]).toBe(before[1]);
    expect(renders).toBe(2);
  });

  test("a byte parameter and its hexadecimal text are different queries", async () => {
    const { quenli } = recipesStore();
    const kind = (value: Uint8Array | string) => quenli.createQuery((db) => db.selectNoFrom(sql<string>`typeof(${value})`.as("kind")));
    const bytes = kind(new Uint8Array([0xab, 0x01]));
    const text = kind("ab01");
    expect(bytes).not.toBe(text);
    const [fromBytes, fromText] = await Promise.all(quenli.loadQueries([bytes, text]));
    expect([fromBytes, fromText]).toEqual([[{ kind: "blob" }], [{ kind: "text" }]]);
  });

  test("a query with no rows yet gives the one shared empty list", () => {
    const { quenli, titles } = recipesStore();
    expect(quenli.getQueryRows(titles)).toBe(emptyRows);
    expect(quenli.getQueryRows(quenli.createQuery((db) => db.selectFrom("menus").select("id")))).toBe(emptyRows);
  });

  test("after this page's mutation an unsubscribed load is asked again; a subscribed one is answered with it", async () => {
    const { quenli, sent, titles } = recipesStore();
    const lists = quenli.createQuery((db) => db.selectFrom("groceryLists").select("name"));
    await Promise.all([quenli.loadQuery(titles), quenli.loadQuery(lists)]);
    quenli.subscribeQuery(titles)(() => undefined);
    quenli.insert("recipes", recipe("Soup"));
    quenli.insert("groceryLists", { name: "Week" });
    await settled(quenli);
    expect(ofType(sent, "mutate")[0]!.subscribedQueries).toEqual([titles]);
    expect(quenli.getQueryRows(titles)).toMatchObject([{ title: "Soup" }]);
    expect(await quenli.loadQuery(titles)).toMatchObject([{ title: "Soup" }]);

    const queriesBefore = ofType(sent, "query").length;
    expect(await quenli.loadQuery(lists)).toEqual([{ name: "Week" }]);
    expect(ofType(sent, "query").slice(queriesBefore)).toEqual([expect.objectContaining({ queries: [lists] })]);
  });

  test("a write between a load and its first subscriber reaches the subscriber", async () => {
    const { quenli, titles } = recipesStore();
    await quenli.loadQuery(titles);
    // As a screen that rendered from the load, with its effect still to run.
    quenli.insert("recipes", recipe("Soup"));
    await settled(quenli);
    expect(quenli.getQueryRows(titles)).toEqual([]);
    let heard = 0;
    quenli.subscribeQuery(titles)(() => heard++);
    await settled(quenli);
    expect(quenli.getQueryRows(titles)).toMatchObject([{ title: "Soup" }]);
    expect(heard).toBe(1);
  });

  test("a subscriber that loads the same query finds it fulfilled with the new rows", async () => {
    const { quenli, titles } = recipesStore();
    await quenli.loadQuery(titles);
    const seen: unknown[] = [];
    quenli.subscribeQuery(titles)(() => {
      seen.push((quenli.loadQuery(titles) as { value?: unknown }).value);
    });
    quenli.insert("recipes", recipe("Soup"));
    await settled(quenli);
    expect(seen).toEqual([[expect.objectContaining({ title: "Soup" })]]);
  });

  test("a JSON sub-select arrives as a list of records", async () => {
    const { quenli } = recipesStore();
    const inserted = quenli.insert("recipes", recipe("Soup"));
    if (!inserted.ok) throw new Error("insert failed");
    quenli.insert("ingredients", { recipeId: inserted.value.id, item: "leek" });
    const { jsonArrayFrom } = await import("./query.ts");
    const withLines = quenli.createQuery((db) =>
      db
        .selectFrom("recipes")
        .select((eb) => [
          "title",
          jsonArrayFrom(eb.selectFrom("ingredients").select("ingredients.item").whereRef("ingredients.recipeId", "=", "recipes.id")).as("lines"),
        ]),
    );
    await settled(quenli);
    expect(await quenli.loadQuery(withLines)).toEqual([{ title: "Soup", lines: [{ item: "leek" }] }]);
  });
});

describe("other pages", () => {
  const otherTab = createId();

  test("patches for another tab change nothing; its mutation makes this page ask again", async () => {
    const { quenli, sent, titles, postAsOtherPage } = recipesStore();
    await quenli.loadQuery(titles);
    postAsOtherPage({ type: "query", requestId: createId(), tabId: otherTab, queries: [titles] });
    await settled(quenli);
    const queriesBefore = ofType(sent, "query").length;

    const id = createId();
    postAsOtherPage({
      type: "mutate",
      tabId: otherTab,
      changes: [{ table: "recipes", id, values: ValidDbChangeValues.orThrow(recipe("From elsewhere")), isInsert: true, isDelete: null }],
      onCompleteIds: [],
      subscribedQueries: [titles],
    });
    await until(() => quenli.getQueryRows(titles).length === 1, "the other page's row");
    expect(ofType(sent, "query").slice(queriesBefore)).toEqual([expect.objectContaining({ queries: [titles] })]);
    expect(quenli.getQueryRows(titles)).toEqual([{ id, title: "From elsewhere", rating: 0 }]);
  });
});

describe("schema, owner and errors", () => {
  const indexNames = (quenli: ReturnType<typeof recipesStore>["quenli"]) =>
    quenli.loadQuery(
      quenli.createQuery((db) =>
        db
          .withTables<{ sqlite_master: { name: string; type: string } }>()
          .selectFrom("sqlite_master")
          .select("name")
          .where("type", "=", "index")
          .where("name", "not like", "sqlite_%")
          .where("name", "not like", "quenli_%")
          .orderBy("name"),
      ),
    );

  test("a second instance of the same name is the same one and keeps the schema's indexes", async () => {
    const store = recipesStore();
    const again = createQuenli({
      console: recordingConsole(),
      createDbWorker: () => {
        throw new Error("no second channel");
      },
      randomBytes: createRandomBytes(),
      reloadApp: () => undefined,
      time: createTime(),
    })({ ...appSchema, notes: { id: tableIdType("Note"), body: appSchema.recipes.title } }, { name: (store.sent[0] as { config: { name: string } }).config.name });
    expect(again).toBe(store.quenli);
    await settled(store.quenli);
    const ensure = ofType(store.sent, "ensureDbSchema");
    expect(ensure).toHaveLength(1);
    expect(ensure[0]!.dbSchema.tables.notes).toEqual(new Set(["body"]));
    expect((await indexNames(store.quenli)).map((r) => r.name)).toEqual(appIndexes.map((i) => i.name).sort());
  });

  test("indexes made with the builder's create-index function are sent compiled and created", async () => {
    const store = storeWithWorker(appSchema, {
      indexes: (createIndex) => [createIndex("recipes_title").on("recipes").column("title"), appIndexes[0]!],
    });
    const init = ofType(store.sent, "init")[0]!;
    expect(init.dbSchema.indexes).toEqual([{ name: "recipes_title", sql: 'create index "recipes_title" on "recipes" ("title")' }, appIndexes[0]]);
    expect((await indexNames(store.quenli)).map((r) => r.name)).toEqual([appIndexes[0]!.name, "recipes_title"]);
  });

  test("init carries the defaults under the given configuration", () => {
    const { sent } = storeWithWorker(appSchema, { maxDrift: 1000 });
    expect(sent.map((m) => m.type)).toEqual(["init", "getAppOwner"]);
    expect(sent[0]).toMatchObject({ type: "init", config: { maxDrift: 1000, enableLogging: false, transports: [], inMemory: true } });
    expect(sent[0]).not.toHaveProperty("config.reloadUrl");
  });

  test("appOwner resolves with the worker's owner", async () => {
    const { quenli } = recipesStore();
    const owner = await quenli.appOwner;
    expect(owner).toMatchObject({ type: "AppOwner" });
    expect(owner.mnemonic?.split(" ")).toHaveLength(24);
  });

  test.each([
    ["reset with reload loads the reload address", { reload: true }, ["/start"]],
    ["reset without reload resolves instead", { reload: false }, []],
  ])("%s", async (_rule, options, reloads) => {
    const store = storeWithWorker(appSchema, { reloadUrl: "/start" });
    const done = store.quenli.resetAppOwner(options);
    if (!options.reload) await done;
    else await until(() => store.reloads.length > 0, "the reload");
    expect(store.reloads).toEqual(reloads);
    expect(ofType(store.sent, "reset")[0]).toMatchObject({ reload: options.reload });
  });

  test("restore sends the phrase with the instance's schema", async () => {
    const store = recipesStore();
    const owner = await store.quenli.appOwner;
    await store.quenli.restoreAppOwner(owner.mnemonic as Mnemonic, { reload: false });
    const reset = ofType(store.sent, "reset")[0]!;
    expect(reset.restore?.mnemonic).toBe(owner.mnemonic);
    expect(reset.restore?.dbSchema.indexes.map((i) => i.name)).toEqual(appIndexes.map((i) => i.name));
    expect(Object.keys(reset.restore?.dbSchema.tables ?? {})).toEqual(Object.keys(appSchema));
  });

  test("export gives the database image", async () => {
    const { quenli } = recipesStore();
    const file = await quenli.exportDatabase();
    expect(new TextDecoder().decode(file.subarray(0, 15))).toBe("SQLite format 3");
  });

  test("dispose is refused and leaves the instance working", async () => {
    const { quenli, titles } = recipesStore();
    expect(() => quenli.dispose()).toThrow("Quenli instance disposal is not yet implemented");
    quenli.insert("recipes", recipe("Soup"));
    await settled(quenli);
    expect((await quenli.loadQuery(titles)).map((r) => r.title)).toEqual(["Soup"]);
  });

  test("a failing query reaches getError and its listeners", async () => {
    const { quenli } = recipesStore();
    let calls = 0;
    quenli.subscribeError(() => void calls++);
    expect(quenli.getError()).toBeNull();
    void quenli.loadQuery(quenli.createQuery((db) => db.withTables<{ missing: { x: number } }>().selectFrom("missing").select("x")));
    await settled(quenli);
    expect(quenli.getError()).toMatchObject({ type: "SqliteError" });
    expect(calls).toBe(1);
  });

  test("a use and its stop in one run send nothing; a stop in a later run is sent", async () => {
    const { quenli, sent } = recipesStore();
    const owner = await quenli.appOwner;
    const syncOwner = { id: owner.id, encryptionKey: owner.encryptionKey, writeKey: owner.writeKey };
    quenli.useOwner(syncOwner)();
    await settled(quenli);
    expect(ofType(sent, "useOwner")).toEqual([]);
    const stop = quenli.useOwner(syncOwner);
    await settled(quenli);
    stop();
    await settled(quenli);
    expect(ofType(sent, "useOwner").map((m) => m.use)).toEqual([true, false]);
  });
});

describe("a failed request settles its own caller", () => {
  const missingTable = (quenli: ReturnType<typeof recipesStore>["quenli"]) =>
    quenli.createQuery((db) => db.withTables<{ missing: { x: number } }>().selectFrom("missing").select("x"));

  test("an export the database cannot make rejects, and a load of the same run still resolves", async () => {
    const store = storeWithWorker(appSchema, {}, {
      createSqliteDriver: async (name, options) => ({
        ...(await createSqliteDriver(name, options)),
        export: () => {
          throw new Error("no image");
        },
      }),
    });
    const titles = store.quenli.createQuery((db) => db.selectFrom("recipes").select("title"));
    const rows = store.quenli.loadQuery(titles);
    await expect(store.quenli.exportDatabase()).rejects.toMatchObject({ name: "StoreRequestError", error: { type: "SqliteError" } });
    expect(await rows).toEqual([]);
    expect(store.quenli.getError()).toMatchObject({ type: "SqliteError" });
  });

  test("a restore from a phrase that gives no owner rejects and leaves the data as it was", async () => {
    const { quenli, titles } = recipesStore();
    quenli.insert("recipes", recipe("Kept"));
    await settled(quenli);
    await expect(quenli.restoreAppOwner("not a phrase at all" as Mnemonic, { reload: false })).rejects.toMatchObject({
      name: "StoreRequestError",
      error: { type: "TransferableError" },
    });
    expect(quenli.getError()).toMatchObject({ type: "TransferableError" });
    expect((await quenli.loadQuery(titles)).map((r) => r.title)).toEqual(["Kept"]);
  });

  test("of two loads in one request only the failing one rejects; it stays failed until the next write", async () => {
    const { quenli, sent, titles } = recipesStore();
    const missing = missingTable(quenli);
    const [good, bad] = [quenli.loadQuery(titles), quenli.loadQuery(missing)];
    await expect(bad).rejects.toMatchObject({ name: "StoreRequestError", error: { type: "SqliteError" } });
    expect(await good).toEqual([]);
    expect(quenli.loadQuery(missing)).toBe(bad);
    quenli.insert("recipes", recipe("Soup"));
    await settled(quenli);
    await expect(quenli.loadQuery(missing)).rejects.toMatchObject({ name: "StoreRequestError" });
    expect(ofType(sent, "query")).toHaveLength(2);
  });

  test("another page's failed requests reject nothing here", async () => {
    const { quenli, postAsOtherPage } = recipesStore();
    await quenli.appOwner;
    postAsOtherPage({ type: "query", requestId: createId(), tabId: createId(), queries: [missingTable(quenli)] });
    postAsOtherPage({ type: "reset", requestId: createId(), reload: false, restore: { mnemonic: "not a phrase" as Mnemonic, dbSchema: { tables: {}, indexes: [] } } });
    // Asked after the other page's requests, so their failures arrive while it waits.
    const file = await quenli.exportDatabase();
    expect(file.byteLength).toBeGreaterThan(0);
    expect(quenli.getError()).toMatchObject({ type: "TransferableError" });
  });
});

describe("owner uses cancel in pairs", () => {
  const e = (n: number) => new Uint8Array([n]);
  test.each([
    ["a use then its stop cancel", [[true, 1], [false, 1]], []],
    ["a stop then a use cancel too", [[false, 1], [true, 1]], []],
    ["different owners do not cancel", [[true, 1], [false, 2]], [[true, 1], [false, 2]]],
    ["two uses and one stop leave one use", [[true, 1], [true, 1], [false, 1]], [[true, 1]]],
    ["each entry cancels at most once", [[true, 1], [false, 1], [false, 1]], [[false, 1]]],
  ] as [string, [boolean, number][], [boolean, number][]][])("%s", (_rule, uses, left) => {
    const entries = uses.map(([use, n]) => ({ use, encoding: e(n) }));
    expect(netOwnerUses(entries).map((u) => [u.use, u.encoding[0]])).toEqual(left);
  });
});

describe("faults of the calling code", () => {
  test("an update of values that are not a record returns the error", () => {
    const { quenli } = recipesStore();
    expect(quenli.update("recipes", null as never)).toMatchObject({ ok: false, error: { type: "Object" } });
  });

  test("a message the page does not know is a fault", () => {
    let deliver: (message: never) => void = () => undefined;
    createQuenli({
      console: recordingConsole(),
      createDbWorker: () => ({ postMessage: () => undefined, onMessage: (callback) => void (deliver = callback as never) }),
      randomBytes: createRandomBytes(),
      reloadApp: () => undefined,
      time: createTime(),
    })(appSchema, { name: `Unknown${createId()}` });
    expect(() => deliver({ type: "bogus" } as never)).toThrow('exhaustiveCheck unhandled case: {"type":"bogus"}');
    expect(() => deliver({ type: "toString" } as never)).toThrow("exhaustiveCheck unhandled case");
  });
});

