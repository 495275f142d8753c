// Test builds only: helpers that browser tests and benchmarks call on the page.
// The release build drops this branch, and with it the seeder.
if (import.meta.env.MODE === "test") {
  void Promise.all([import("./store.ts"), import("../../test-pages/seed-recipes.ts")]).then(([{ appStore }, { installSeedRecipes }]) =>
    installSeedRecipes(appStore),
  );
  void Promise.all([import("./store.ts"), import("./recipe-index.ts"), import("../../test-pages/meal-plan-rows.ts")]).then(
    ([{ appStore }, { recipeIndex }, { installMealPlanTestHooks }]) => installMealPlanTestHooks(appStore, recipeIndex),
  );
}
