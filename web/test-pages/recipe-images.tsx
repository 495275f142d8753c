// The recipe pictures where the recipe sheet will hold them: the image slot
// (upload tile or thumbnail) beside a recipe's title, and the recipe's card
// showing its main picture, on the page's real store.
import { StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { Toaster } from "sonner";
import "../ui/app/styles.css";
import { appStore } from "../ui/app/store.ts";
import { QuenliProvider } from "../store/client/index.ts";
import { RecipeImageThumbnail, RecipeImageUploadTile, recipeImagesQuery, resizeImageFile, useRecipeImages } from "../ui/recipes/images/index.ts";

const RECIPE_KEY = "recipe-images-test-recipe";

function recipeId(): string {
  const kept = localStorage.getItem(RECIPE_KEY);
  if (kept !== null) return kept;
  const created = appStore.insert("recipes", { title: "Lemon Tart", method: "<p>Bake.</p>", rating: 0 });
  if (!created.ok) throw new Error("could not create the test recipe");
  localStorage.setItem(RECIPE_KEY, created.value.id);
  return created.value.id;
}

function ImageSlot({ id }: { readonly id: string }) {
  const images = useRecipeImages(id);
  return images.length === 0 ? <RecipeImageUploadTile recipeId={id} /> : <RecipeImageThumbnail recipeId={id} />;
}

function RecipeCard({ id }: { readonly id: string }) {
  const main = useRecipeImages(id)[0];
  return (
    <article data-testid="recipe-card" className="w-56 overflow-hidden rounded-lg border bg-card">
      <div className="aspect-[4/3] bg-muted">{main && <img src={main.image} alt="Lemon Tart" className="size-full object-cover" />}</div>
      <p className="p-3 text-sm font-medium">Lemon Tart</p>
    </article>
  );
}

const id = recipeId();
Object.assign(window, {
  imagesPage: {
    recipeId: id,
    /** The live pictures as the page holds them. */
    images: () => appStore.getQueryRows(recipeImagesQuery(appStore, id)),
    resizeImageFile,
  },
});

function Page() {
  return (
    <main className="mx-auto flex max-w-4xl flex-col gap-8 p-4 sm:p-8">
      <section aria-label="Recipe sheet" className="flex flex-col gap-4 sm:flex-row sm:items-start">
        <ImageSlot id={id} />
        <div className="flex flex-col gap-1">
          <h1 className="text-2xl font-semibold">Lemon Tart</h1>
          <p className="text-sm text-muted-foreground">A sharp, buttery tart.</p>
        </div>
      </section>
      <section aria-label="Recipe cards">
        <RecipeCard id={id} />
      </section>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QuenliProvider value={appStore}>
      <Suspense fallback={null}>
        <Page />
      </Suspense>
      <Toaster position="bottom-right" visibleToasts={3} duration={4000} />
    </QuenliProvider>
  </StrictMode>,
);
document.title = "ready";
