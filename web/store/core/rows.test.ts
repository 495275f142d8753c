import { describe, expect, test } from "vitest";
import { NonEmptyString1000, SqliteBoolean } from "./columns.ts";
import { nullOr } from "./composite.ts";
import { formatError } from "./format.ts";
import { tableIdType } from "./id.ts";
import { Number, String } from "./kinds.ts";
import { maxMutationSize } from "./limits.ts";
import { insertableType, updateableType, upsertableType } from "./rows.ts";
import type { AnyType, InferInput } from "./type.ts";

const recipes = {
  id: tableIdType("Recipe"),
  title: NonEmptyString1000,
  rating: nullOr(Number),
  done: nullOr(SqliteBoolean),
};
const images = { id: tableIdType("Image"), data: String };
const id = "AAAAAAAAAAAAAAAAAAAAAA";

const Insert = insertableType(recipes);
const Update = updateableType(recipes);
const Upsert = upsertableType(recipes);

const reason = (type: AnyType, row: unknown): unknown => {
  const result = type.fromUnknown(row);
  return result.ok ? "passes" : (result.error as { reason?: { kind: string } }).reason?.kind ?? result.error.type;
};

describe("row types", () => {
  test.each<[string, AnyType, unknown, unknown]>([
    ["insert: a nullable column may be absent", Insert, { title: "Soup" }, "passes"],
    ["insert: a nullable column may be null", Insert, { title: "Soup", rating: null }, "passes"],
    ["insert: a nullable column present as undefined fails", Insert, { title: "Soup", rating: undefined }, "Props"],
    ["insert: a required column may not be absent", Insert, { rating: 3 }, "Props"],
    ["insert: id is not the caller's to give", Insert, { id, title: "Soup" }, "ExtraKeys"],
    ["insert: isDeleted is not allowed", Insert, { title: "Soup", isDeleted: 1 }, "ExtraKeys"],
    ["insert: a system column is not allowed", Insert, { title: "Soup", createdAt: "2024-01-01T00:00:00.000Z" }, "ExtraKeys"],
    ["insert: an unknown column is not allowed", Insert, { title: "Soup", colour: "red" }, "ExtraKeys"],
    ["update: only the id", Update, { id }, "passes"],
    ["update: a required column may be absent", Update, { id, rating: 4 }, "passes"],
    ["update: deleting", Update, { id, isDeleted: 1 }, "passes"],
    ["update: isDeleted is a 0/1 flag", Update, { id, isDeleted: true }, "Props"],
    ["update: the id is required", Update, { title: "Soup" }, "Props"],
    ["update: the id must be the table's", Update, { id: "short" }, "Props"],
    ["update: a system column is not allowed", Update, { id, ownerId: id }, "ExtraKeys"],
    ["upsert: id and required columns", Upsert, { id, title: "Soup" }, "passes"],
    ["upsert: a required column may not be absent", Upsert, { id, rating: 1 }, "Props"],
    ["upsert: isDeleted may be given", Upsert, { id, title: "Soup", isDeleted: 0 }, "passes"],
    ["upsert: updatedAt is not allowed", Upsert, { id, title: "Soup", updatedAt: "x" }, "ExtraKeys"],
  ])("%s", (_rule, type, row, expected) => {
    expect(reason(type, row)).toBe(expected);
  });

  test("a field error comes back as the object's error, the size check untouched", () => {
    expect(Insert.fromUnknown({ title: "" })).toEqual({
      ok: false,
      error: {
        type: "Object",
        value: { title: "" },
        reason: { kind: "Props", errors: { title: { type: "MinLength", value: "", min: 1 } } },
      },
    });
  });

  test("the validated row holds exactly what was written", () => {
    expect(Upsert.fromUnknown({ isDeleted: 1, title: "Soup", id })).toEqual({
      ok: true,
      value: { id, title: "Soup", isDeleted: 1 },
    });
  });

  test("each table's row types are built once", () => {
    expect(insertableType(recipes)).toBe(Insert);
    expect(updateableType(recipes)).toBe(Update);
    expect(insertableType(images)).not.toBe(Insert);
  });
});

describe("mutation size", () => {
  // {data: text} encodes as: fixmap (1), "data" (1 + 4), str32 header (5), the text.
  const overhead = 1 + 5 + 5;
  const rowOfSize = (size: number) => ({ data: "x".repeat(size - overhead) });

  test("a row of exactly the limit passes", () => {
    expect(insertableType(images).fromUnknown(rowOfSize(maxMutationSize)).ok).toBe(true);
  });

  test("one byte more fails with the size error and its text", () => {
    const row = rowOfSize(maxMutationSize + 1);
    const result = insertableType(images).fromUnknown(row);
    expect(result).toEqual({ ok: false, error: { type: "ValidMutationSize", value: row } });
    if (!result.ok) {
      expect(formatError(result.error)).toBe(
        "The mutation size exceeds the maximum limit of 655360 bytes. The provided mutation has a size of 655361 bytes.",
      );
    }
  });

  test("the id of an update counts towards the size", () => {
    // The id adds fixstr "id" (3) and its 22 characters (1 + 22).
    const row = { id, ...rowOfSize(maxMutationSize - 26 + 1) };
    expect(updateableType(images).fromUnknown(row)).toMatchObject({ ok: false, error: { type: "ValidMutationSize" } });
    expect(updateableType(images).is({ id, ...rowOfSize(maxMutationSize - 26) })).toBe(true);
  });
});

// Compile-time checks: what callers may write.
const input: InferInput<typeof Insert> = { title: "Soup", rating: null };
// @ts-expect-error an insert names no id
const withId: InferInput<typeof Insert> = { id, title: "Soup" };
// @ts-expect-error an update needs its id
const noId: InferInput<typeof Update> = { title: "Soup" };
void [input, withId, noId];
