// The page's recipe index, handed down by the application (which owns it) so the
// recipe screens can read it without importing the application's modules.
import { createContext, useContext } from "react";
import type { RecipeIndex } from "../../model/recipe-index.ts";

export const RecipeIndexContext = createContext<RecipeIndex | null>(null);

/** Every tag of the recipe book; none when no index is provided. */
export function useGetAllTags(): () => readonly string[] {
  const index = useContext(RecipeIndexContext);
  return index === null ? noTags : index.getAllTags;
}

const noTags = (): readonly string[] => [];
