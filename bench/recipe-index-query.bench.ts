// The recipe index query (every live recipe with its lines, tags and images as
// JSON arrays) on generated books, with and without the link-column indexes.
import { createSqliteDriver } from "../web/store/core/sqlite-driver.ts";
import { createConsole, createSqlite, ensureDbSchema, getOrThrow, sql, type Sqlite } from "../web/store/core/index.ts";
import { compileQuery, createQueryBuilder, type QueryDb } from "../web/store/client/index.ts";
import { parseQueryKey } from "../web/store/worker/query-key.ts";
import { recipeIndexQuery } from "../web/model/recipe-index.ts";
import { appIndexes, appSchema, type AppSchema } from "../web/model/schema.ts";
import { sized } from "./quick.ts";

// The page's own index query, compiled without a store: the bench runs it on SQLite directly.
const builder = createQueryBuilder<QueryDb<AppSchema>>();
const recipeIndex = getOrThrow(parseQueryKey(recipeIndexQuery({ createQuery: (build) => compileQuery(build(builder)) })));

const tables = Object.fromEntries(
  Object.entries(appSchema).map(([name, columns]) => [name, new Set(Object.keys(columns).filter((c) => c !== "id"))]),
);

async function book(recipes: number, withIndexes: boolean): Promise<Sqlite> {
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver, console: createConsole() })(`Bench${recipes}${withIndexes}`, { memory: true }));
  getOrThrow(ensureDbSchema({ sqlite })({ tables, indexes: withIndexes ? [...appIndexes] : [] }));
  const now = "2026-01-01T00:00:00.000Z";
  const owner = "owner".padEnd(21, "x") + "A";
  // Every row carries its inserting timestamp, as the store writes it; all share one createdAt.
  // Lines and tags carry position keys, as the recipe sheet writes them.
  let written = 0;
  const stamp = () => (written++).toString(16).toUpperCase().padStart(32, "0");
  getOrThrow(
    sqlite.transaction(() => {
      for (let r = 0; r < recipes; r++) {
        const id = `r${r}`;
        getOrThrow(sqlite.exec(sql.prepared`insert into recipes (id, ownerId, createdAt, createdTimestamp, title, method, rating) values (${id}, ${owner}, ${now}, ${stamp()}, ${`Recipe ${(r * 7919) % recipes}`}, ${"<p>Stir.</p>"}, ${r % 11})`));
        for (let i = 0; i < 10; i++) {
          getOrThrow(sqlite.exec(sql.prepared`insert into ingredients (id, ownerId, createdAt, createdTimestamp, recipeId, item, position) values (${`${id}i${i}`}, ${owner}, ${now}, ${stamp()}, ${id}, ${`${i + 1} cups ingredient ${i}`}, ${`a${i}Kx7q1`})`));
        }
        for (let t = 0; t < 3; t++) {
          getOrThrow(sqlite.exec(sql.prepared`insert into recipeTags (id, ownerId, createdAt, createdTimestamp, recipeId, tag, position) values (${`${id}t${t}`}, ${owner}, ${now}, ${stamp()}, ${id}, ${`tag${(r + t) % 20}`}, ${`a${t}Kx7q1`})`));
        }
        getOrThrow(sqlite.exec(sql.prepared`insert into images (id, ownerId, createdAt, createdTimestamp, relation, relationId, image, sortOrder) values (${`${id}m`}, ${owner}, ${now}, ${stamp()}, ${"recipes"}, ${id}, ${"data:image/jpeg;base64,AAAA"}, ${0})`));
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

for (const recipes of sized([1_000, 10_000], [100])) {
  for (const withIndexes of [true, false]) {
    // Without indexes each sub-select scans its whole table once per recipe: at 10,000 recipes one run takes minutes.
    if (!withIndexes && recipes > 1_000 && process.env.BENCH_SLOW !== "1") {
      console.log(`recipe index query ${recipes} recipes without indexes: skipped (BENCH_SLOW=1 runs it)`);
      continue;
    }
    const sqlite = await book(recipes, withIndexes);
    const query = recipeIndex;
    const rows = getOrThrow(sqlite.exec(query)).rows.length;
    if (rows !== recipes) throw new Error(`expected ${recipes} rows, got ${rows}`);
    const ms = medianMs(() => getOrThrow(sqlite.exec(query)), withIndexes ? 5 : 1);
    console.log(`recipe index query ${recipes} recipes ${withIndexes ? "with" : "without"} indexes: ${ms.toFixed(1)} ms`);
    sqlite.dispose();
  }
}
