// A recipe's image slot (upload tile or thumbnail) on the page's real store,
// alone, for the tests of what a chosen file becomes; ordering and deleting are
// tested on the application's own recipe sheet and card.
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
