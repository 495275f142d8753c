// The recipe index query (every live recipe with its lines, tags and images as
// JSON arrays) on generated books, with and without the link-column indexes.
import { createSqliteDriver } from "../web/store/core/sqlite-driver.ts";
import { createConsole, createSqlite, ensureDbSchema, getOrThrow, sql, type Sqlite } from "../web/store/core/index.ts";
import { createQueryBuilder, jsonArrayFrom } from "../web/store/client/query.ts";
import { appIndexes, appSchema } from "../web/model/schema.ts";

type Db = {
  recipes: Record<string, string | number | null>;
  ingredients: { id: string; recipeId: string; item: string | null; isDeleted: number | null; createdAt: string };
  recipeTags: { id: string; recipeId: string; tag: string | null; isDeleted: number | null; createdAt: string };
  images: { id: string; relationId: string; relation: string; image: string | null; isDeleted: number | null; sortOrder: number | null; createdAt: string };
};
const db = createQueryBuilder<Db>();

const recipeIndexQuery = db
  .selectFrom("recipes")
  .selectAll()
  .select((eb) => [
    jsonArrayFrom(
      eb
        .selectFrom("ingredients")
        .select(["item", "id"])
        .whereRef("ingredients.recipeId", "=", "recipes.id")
        .where("isDeleted", "is not", 1)
        .where("item", "is not", null)
        .orderBy("createdAt"),
    ).as("ingredients"),
    jsonArrayFrom(
      eb
        .selectFrom("recipeTags")
        .select(["tag", "id"])
        .whereRef("recipeTags.recipeId", "=", "recipes.id")
        .where("isDeleted", "is not", 1)
        .where("tag", "is not", null)
        .orderBy("createdAt"),
    ).as("tags"),
    jsonArrayFrom(
      eb
        .selectFrom("images")
        .select(["image"])
        .whereRef("images.relationId", "=", "recipes.id")
        .where("relation", "=", "recipes")
        .where("isDeleted", "is not", 1)
        .where("image", "is not", null)
        .orderBy("sortOrder")
        .orderBy("createdAt"),
    ).as("images"),
  ])
  .where("isDeleted", "is not", 1)
  .where("title", "is not", null)
  .orderBy("title")
  .compile();

const tables = Object.fromEntries(
  Object.entries(appSchema).map(([name, columns]) => [name, new Set(Object.keys(columns).filter((c) => c !== "id"))]),
);

async function book(recipes: number, withIndexes: boolean): Promise<Sqlite> {
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver, console: createConsole() })(`Bench${recipes}${withIndexes}`, { memory: true }));
  getOrThrow(ensureDbSchema({ sqlite })({ tables, indexes: withIndexes ? [...appIndexes] : [] }));
  const now = "2026-01-01T00:00:00.000Z";
  const owner = "owner".padEnd(21, "x") + "A";
  getOrThrow(
    sqlite.transaction(() => {
      for (let r = 0; r < recipes; r++) {
        const id = `r${r}`;
        getOrThrow(sqlite.exec(sql.prepared`insert into recipes (id, ownerId, createdAt, title, method, rating) values (${id}, ${owner}, ${now}, ${`Recipe ${(r * 7919) % recipes}`}, ${"<p>Stir.</p>"}, ${r % 11})`));
        for (let i = 0; i < 10; i++) {
          getOrThrow(sqlite.exec(sql.prepared`insert into ingredients (id, ownerId, createdAt, recipeId, item) values (${`${id}i${i}`}, ${owner}, ${now}, ${id}, ${`${i + 1} cups ingredient ${i}`})`));
        }
        for (let t = 0; t < 3; t++) {
          getOrThrow(sqlite.exec(sql.prepared`insert into recipeTags (id, ownerId, createdAt, recipeId, tag) values (${`${id}t${t}`}, ${owner}, ${now}, ${id}, ${`tag${(r + t) % 20}`})`));
        }
        getOrThrow(sqlite.exec(sql.prepared`insert into images (id, ownerId, createdAt, relation, relationId, image, sortOrder) values (${`${id}m`}, ${owner}, ${now}, ${"recipes"}, ${id}, ${"data:image/jpeg;base64,AAAA"}, ${0})`));
      }
      return { ok: true, value: undefined } as const;
    }),
  );
  return sqlite;
}

function medianMs(run: () => void, runs: number): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)]!;
}

for (const recipes of [1_000, 10_000]) {
  for (const withIndexes of [true, false]) {
    // Without indexes each sub-select scans its whole table once per recipe: at 10,000 recipes one run takes minutes.
    if (!withIndexes && recipes > 1_000 && process.env.BENCH_SLOW !== "1") {
      console.log(`recipe index query ${recipes} recipes without indexes: skipped (BENCH_SLOW=1 runs it)`);
      continue;
    }
    const sqlite = await book(recipes, withIndexes);
    const query = { sql: recipeIndexQuery.sql, parameters: recipeIndexQuery.parameters as never };
    const rows = getOrThrow(sqlite.exec(query)).rows.length;
    if (rows !== recipes) throw new Error(`expected ${recipes} rows, got ${rows}`);
    const ms = medianMs(() => getOrThrow(sqlite.exec(query)), withIndexes ? 5 : 1);
    console.log(`recipe index query ${recipes} recipes ${withIndexes ? "with" : "without"} indexes: ${ms.toFixed(1)} ms`);
    sqlite.dispose();
  }
}
