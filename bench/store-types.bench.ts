// Validation speed of the row types that every write passes through.
import {
  insertableType,
  NonEmptyString1000,
  nullOr,
  Number,
  SqliteBoolean,
  String,
  tableIdType,
  upsertableType,
} from "../web/store/core/index.ts";
import { sized } from "./quick.ts";

const recipes = {
  id: tableIdType("Recipe"),
  title: NonEmptyString1000,
  description: nullOr(String),
  rating: nullOr(Number),
  prepTime: nullOr(String),
  servings: nullOr(String),
  isFavorite: nullOr(SqliteBoolean),
};
const images = {
  id: tableIdType("Image"),
  recipeId: tableIdType("Recipe"),
  data: String,
  sortOrder: nullOr(Number),
};

const smallRow = {
  title: "Tomato soup",
  description: "A quick soup for cold evenings.",
  rating: 8,
  prepTime: "15 min",
  servings: "4",
  isFavorite: 1,
};

const timeIt = (run: () => void, minMs: number): { count: number; ms: number } => {
  let count = 0;
  const start = performance.now();
  let elapsed = 0;
  while (elapsed < minMs) {
    for (let i = 0; i < 1000; i++) run();
    count += 1000;
    elapsed = performance.now() - start;
  }
  return { count, ms: elapsed };
};

const Insert = insertableType(recipes);
const check = (ok: boolean) => {
  if (!ok) throw new Error("benchmark row failed validation");
};
timeIt(() => check(Insert.fromUnknown(smallRow).ok), 200); // warm-up
const small = timeIt(() => check(Insert.fromUnknown(smallRow).ok), 1000);
console.log(`store-types small row validation: ${Math.round(small.count / (small.ms / 1000))} rows/s`);

// A JPEG data URL of 640 KB (640,000 characters) with its row, just inside the write limit.
const imageRow = {
  id: "AAAAAAAAAAAAAAAAAAAAAA",
  recipeId: "AAAAAAAAAAAAAAAAAAAAAA",
  data: "data:image/jpeg;base64," + "A".repeat(640_000 - 23),
  sortOrder: 0,
};
const Image = upsertableType(images);
for (let i = 0; i < 20; i++) check(Image.fromUnknown(imageRow).ok);
const rounds = sized(200, 2);
const start = performance.now();
for (let i = 0; i < rounds; i++) check(Image.fromUnknown(imageRow).ok);
console.log(`store-types 640 KB image row validation: ${((performance.now() - start) / rounds).toFixed(3)} ms`);
