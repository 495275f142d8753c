// The aisles the user has chosen for ingredients, keyed by the ingredient's
// normal form, so "Onions" and "onion, chopped" share one choice.
//
// Rows reach every device through sync, column by column and in any order.
// The query therefore orders by the synchronised `createdAt` and `id`, so that
// when two rows share a normal form (saved twice before the answer came, or on
// two devices) every device keeps the same, newest one and a later save updates
// it; and it leaves out rows whose key or aisle has not arrived yet.

import { useCallback, useMemo } from "react";
import { categorizeForms } from "../ingredients/aisles.ts";
import { lowerCasedName, normalizeIngredientName, normalizeLowerCased } from "../ingredients/normalize.ts";
import { compileQuery, createQueryBuilder, useQuenli, useQuery, type QueryDb } from "../store/client/index.ts";
import { NonEmptyString1000 } from "../store/core/index.ts";
import type { AppSchema, IngredientMappingId } from "./schema.ts";

export type IngredientMapping = {
  readonly id: IngredientMappingId;
  readonly normalizedName: string;
  /** The name as the user last saw it; null until its column has arrived. */
  readonly displayName: string | null;
  readonly aisle: string;
};

export type IngredientMappings = ReadonlyMap<string, IngredientMapping>;

export const invalidMappingMessage = "Failed to create ingredient mapping: invalid input";

// Compiled here, without the store instance, so importing this module creates no store.
const db = createQueryBuilder<QueryDb<AppSchema>>();
export const ingredientMappingsQuery = compileQuery<IngredientMapping>(
  db
    .selectFrom("ingredientMappings")
    .select(["id", "normalizedName", "displayName", "aisle"])
    .where("isDeleted", "is not", 1)
    .where("normalizedName", "is not", null)
    .where("aisle", "is not", null)
    .orderBy("createdAt")
    .orderBy("id"),
);

/** Rows by normal form; of rows sharing one, the last (the newest) wins. */
export function mappingsByName(rows: readonly IngredientMapping[]): IngredientMappings {
  return new Map(rows.map((row) => [row.normalizedName, row]));
}

/** The remembered aisle of the name's normal form, else the categoriser's. */
export function resolveAisle(mappings: IngredientMappings, name: string): string {
  const lower = lowerCasedName(name);
  const normalForm = normalizeLowerCased(lower);
  return mappings.get(normalForm)?.aisle ?? categorizeForms(lower, normalForm);
}

/** The remembered aisles; suspends until they are loaded, and is a new map only when the rows change. */
export function useIngredientMappings(): IngredientMappings {
  const rows = useQuery(ingredientMappingsQuery);
  return useMemo(() => mappingsByName(rows), [rows]);
}

/** `resolveAisle` over the current remembered aisles; a new function whenever they change. */
export function useResolveAisle(): (name: string) => string {
  const mappings = useIngredientMappings();
  return useCallback((name: string) => resolveAisle(mappings, name), [mappings]);
}

/**
 * Remembers an aisle for a name's normal form: updates the row the map holds
 * for it, or inserts one. An empty normal form, name or aisle, or one over
 * 1000 code units, is refused with one console error and writes nothing.
 */
export function useSaveIngredientMapping(): (name: string, aisle: string) => void {
  const quenli = useQuenli<AppSchema>();
  const mappings = useIngredientMappings();
  return useCallback(
    (name: string, aisle: string) => {
      const normalizedName = normalizeIngredientName(name);
      if (![normalizedName, name, aisle].every((text) => NonEmptyString1000.is(text))) {
        console.error(invalidMappingMessage);
        return;
      }
      const existing = mappings.get(normalizedName);
      if (existing !== undefined) quenli.update("ingredientMappings", { id: existing.id, aisle, displayName: name });
      else quenli.insert("ingredientMappings", { normalizedName, displayName: name, aisle });
    },
    [quenli, mappings],
  );
}
