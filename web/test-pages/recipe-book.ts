// A generated recipe book for benchmarks: rows as the recipe index query gives
// them, with kitchen words drawn so that a few are common and most are rare,
// as in real recipes.
import { mulberry32 } from "../../bench/random.ts";
import type { RecipeIndexRow } from "../model/recipe-search.ts";

const vocabulary = (
  "the and with a of to in for until into over about then add stir mix bake boil simmer fry roast grill chop dice slice mince " +
  "whisk fold knead rest cool serve season taste heat oven pan pot bowl tray lid dish plate spoon fork knife board sheet rack " +
  "onion garlic butter flour sugar salt pepper lemon lime orange apple pear plum peach cherry berry grape melon banana mango " +
  "tomato potato carrot celery leek fennel cabbage lettuce spinach kale chard pea bean lentil chickpea rice pasta noodle bread " +
  "crumb dough pastry crust batter cream milk yogurt cheese egg yolk white honey syrup vinegar oil olive sesame peanut almond " +
  "walnut pecan hazelnut cashew pistachio coconut chocolate cocoa vanilla cinnamon nutmeg clove ginger cumin coriander paprika " +
  "chili turmeric saffron cardamom thyme rosemary basil parsley mint dill sage oregano tarragon chive bay leaf stock broth " +
  "chicken beef pork lamb duck turkey bacon ham sausage fish salmon tuna cod shrimp prawn crab mussel clam squid tofu tempeh " +
  "mushroom pepper zucchini eggplant squash pumpkin corn beet radish turnip parsnip asparagus broccoli cauliflower sprout " +
  "golden brown crisp tender soft smooth thick thin light dark fresh dried ground whole fine coarse hot warm cold chilled " +
  "minutes hours overnight gently slowly quickly evenly lightly well finely roughly thinly halved quartered cubed grated " +
  "melted softened beaten sifted toasted roasted sliced chopped drained rinsed peeled seeded trimmed covered uncovered " +
  "medium low high large small sauce gravy glaze dressing marinade paste puree soup stew curry salad tart pie cake cookie"
).split(" ");

export function recipeBook(recipes: number, seed = 7) {
  const random = mulberry32(seed);
  // Skewed towards the front of the list, where the common words are.
  const word = (): string => vocabulary[Math.floor(vocabulary.length * random() ** 2)]!;
  const words = (n: number): string => Array.from({ length: n }, word).join(" ");
  const method = (): string => {
    let html = "";
    for (let step = 1; html.length < 1000; step++) {
      html += `<p>${words(10)} <strong>${word()}</strong> ${Math.floor(random() * 60)} minutes &amp; ${words(4)}.</p>`;
    }
    return html;
  };
  const row = (r: number): RecipeIndexRow => {
    const id = `r${String(r).padStart(21, "0")}`;
    return {
      id,
      title: `${words(3)} ${r}`,
      rating: r % 11,
      method: method(),
      url: `https://example.com/recipes/${r}`,
      prepTime: `${r % 60} min`,
      cookTime: null,
      totalTime: null,
      createdAt: "2026-01-01T00:00:00.000Z",
      description: null,
      servings: "4",
      ingredients: Array.from({ length: 10 }, (_, i) => ({ item: `${i + 1} cups ${words(2)}`, id: `${id}i${i}` })),
      tags: Array.from({ length: 3 }, (_, t) => ({ tag: `tag${Math.floor(random() * 40)}`, id: `${id}t${t}` })),
      images: [{ id: `${id}m` }],
    };
  };
  /** Typed searches of one to three words, the last one often cut short. */
  const queries = (n: number): string[] =>
    Array.from({ length: n }, (_, q) =>
      Array.from({ length: 1 + (q % 3) }, (_, w, all = 1 + (q % 3)) => {
        const text = word();
        return w === all - 1 ? text.slice(0, Math.max(3, Math.ceil(text.length * (0.5 + random() / 2)))) : text;
      }).join(" "),
    );
  return { rows: Array.from({ length: recipes }, (_, r) => row(r)), queries };
}
