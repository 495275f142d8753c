// The recipe and category hooks on the page's real store (the private file
// system): every live recipe with its lines and tags, and `window.recipeData`
// to act through the same hooks the screens use.
import { StrictMode, Suspense, useEffect } from "react";
import { createRoot } from "react-dom/client";
import "../ui/app/styles.css";
import { useCategories, useCreateCategory } from "../model/categories.ts";
import {
  useAddRecipeTag,
  useCreateRecipe,
  useDeleteRecipe,
  useRecipe,
  useRecipeIds,
  useRemoveRecipeTag,
  useSyncIngredients,
  useUpdateRecipe,
} from "../model/recipes.ts";
import type { RecipeId } from "../model/schema.ts";
import { appStore } from "../ui/app/store.ts";
import { QuenliProvider } from "../store/client/index.ts";

type RecipeActions = {
  update: ReturnType<typeof useUpdateRecipe>;
  sync: ReturnType<typeof useSyncIngredients>;
  addTag: (tag: string) => string;
  removeTag: ReturnType<typeof useRemoveRecipeTag>;
  remove: ReturnType<typeof useDeleteRecipe>;
};

const recipes = new Map<string, RecipeActions>();
const page: { create?: () => RecipeId; createCategory?: (name: string, parentId?: string) => string } = {};

Object.assign(window, {
  recipeData: {
    create: () => page.create!(),
    createCategory: (name: string, parentId?: string) => page.createCategory!(name, parentId),
    recipe: (id: string) => recipes.get(id),
    /** What a person reads: each recipe as "title | description | lines | tags", then the categories. */
    shown: () => [
      ...[...document.querySelectorAll("[data-recipe]")].map((card) =>
        [
          card.querySelector("h2")?.textContent,
          card.querySelector("[data-description]")?.textContent ?? "",
          [...card.querySelectorAll("[data-lines] li")].map((li) => li.textContent).join(", "),
          [...card.querySelectorAll("[data-tags] span")].map((span) => span.textContent).join(", "),
        ].join(" | "),
      ),
      `categories: ${document.querySelector("[data-categories]")?.textContent ?? ""}`,
    ],
  },
});

function RecipeCard({ id }: { readonly id: RecipeId }) {
  const detail = useRecipe(id);
  const update = useUpdateRecipe(id);
  const sync = useSyncIngredients(id);
  const addTag = useAddRecipeTag();
  const removeTag = useRemoveRecipeTag();
  const remove = useDeleteRecipe(id);
  useEffect(() => {
    recipes.set(id, { update, sync, addTag: (tag) => addTag({ recipeId: id, tag }), removeTag, remove });
    return () => void recipes.delete(id);
  }, [id, update, sync, addTag, removeTag, remove]);
  if (detail === null) return null;
  return (
    <li data-recipe={id} className="rounded-md border p-3">
      <h2 className="font-medium">{detail.title}</h2>
      {detail.description !== null && <p data-description className="text-sm text-muted-foreground">{detail.description}</p>}
      <ul className="list-disc pl-5 text-sm" data-lines>
        {detail.ingredients.map((line) => (
          <li key={line.id}>{line.item}</li>
        ))}
      </ul>
      <p className="text-xs" data-tags>
        {detail.tags.map((tag) => (
          <span key={tag.id} data-tag-id={tag.id} className="mr-2 rounded bg-muted px-1">
            {tag.tag}
          </span>
        ))}
      </p>
    </li>
  );
}

function RecipeData() {
  const ids = useRecipeIds();
  const categories = useCategories();
  const create = useCreateRecipe();
  const createCategory = useCreateCategory();
  useEffect(() => {
    page.create = create;
    page.createCategory = createCategory;
    document.title = "ready";
  }, [create, createCategory]);
  return (
    <main className="mx-auto flex max-w-xl flex-col gap-3 p-4">
      <h1 className="text-lg font-semibold">Recipes ({ids.length})</h1>
      <ul className="flex flex-col gap-2" data-recipes>
        {ids.map((id) => (
          <RecipeCard key={id} id={id} />
        ))}
      </ul>
      <p className="text-sm" data-categories>
        {categories.map((c) => c.name).join(", ")}
      </p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QuenliProvider value={appStore}>
      <Suspense fallback={<p>Loading…</p>}>
        <RecipeData />
      </Suspense>
    </QuenliProvider>
  </StrictMode>,
);
