// The words that decide whether two ingredient names are one thing to buy.
//
// Two names are the same ingredient when they name the same product words and
// differ only in words that change how the cook prepares, sizes or measures it,
// never what is bought. The tables hold single words, lower case, in their
// written (usually singular) form; plurals are reduced before they are looked up.
// When a word might go in either list, it goes in neither: a word no table
// knows keeps two names apart, which costs the cook one more line, while a
// wrong merge hides an item.

/**
 * Words that never change what is bought, whatever they describe. Each group
 * says what belongs in it; a word that names a product or part on its own
 * ("butter", "white", "thigh") never belongs here.
 */
export const MODIFIER_WORDS: ReadonlySet<string> = new Set([
  // Filler: articles, joints and amounts in words.
  "a", "an", "the", "of", "for", "with", "and", "or", "to", "taste", "optional", "about", "approximately", "around",
  "plus", "more", "some", "few", "needed", "as", "if", "desired", "into", "in", "at", "each", "per",
  "serving", "garnish", "divided", "such", "your", "favorite", "favourite", "any", "additional", "extra",
  "all", "purpose", "dusting", "greasing", "brushing", "drizzling", "frying", "topping", "decoration",
  // Size and shape.
  "large", "medium", "small", "big", "jumbo", "extra-large", "mini", "baby", "little", "thin", "thick",
  "whole", "half",
  // Freshness, state and temperature.
  "fresh", "freshly", "ripe", "raw", "cooked", "leftover", "cold", "warm", "lukewarm", "boiling",
  "chilled", "cooled", "softened", "melted", "thawed", "defrosted", "room", "temperature", "organic",
  "free-range", "sweet", "warmed", "heated", "scalded",
  // Cut and preparation.
  "chopped", "diced", "sliced", "minced", "grated", "shredded", "peeled", "unpeeled", "seeded",
  "deseeded", "pitted", "halved", "quartered", "cubed", "julienned", "trimmed", "torn", "crumbled",
  "mashed", "beaten", "whisked", "sifted", "packed", "loosely", "firmly", "lightly", "rinsed",
  "drained", "washed", "cleaned", "scrubbed", "deveined", "finely", "coarsely", "roughly", "thinly",
  "thickly", "cut", "chunk", "cored", "stemmed", "zested", "juiced", "crushed", "ground", "toasted",
  "boneless", "skinless", "bone-in", "skin-on", "boned", "wedge", "ring", "strip", "slice", "piece",
  "segment", "floret", "spear", "smashed", "pressed", "bruised", "squeezed", "thick-cut", "thin-cut",
  "flat-leaf", "flat", "curly",
  // Grade and quality.
  "virgin", "extra-virgin", "pure", "good", "quality", "good-quality", "high-quality", "best",
  "premium", "natural", "plain", "regular", "all-purpose", "granulated", "lean", "extra-lean",
  "low-fat", "reduced-fat", "fat-free", "nonfat", "full-fat", "low-sodium", "reduced-sodium",
  "salted", "unsalted", "sweetened", "unsweetened", "low", "reduced", "sodium", "sharp", "extra-sharp",
  "mild", "aged", "mature",
  // Packs and measures: how much of it, not what it is.
  "can", "tin", "jar", "bottle", "bag", "box", "package", "packet", "pack", "pkg", "carton",
  "container", "bunch", "head", "bulb", "clove", "sprig", "stalk", "knob", "handful", "pinch", "dash",
  "drop", "ear", "cup", "tbsp", "tsp", "tablespoon", "teaspoon", "ml", "l", "liter", "litre", "g",
  "gram", "kg", "kilo", "oz", "ounce", "lb", "pound", "pint", "quart", "gallon", "inch", "cm",
]);

/**
 * Modifiers that name another product beside particular words: "ground beef"
 * is bought at another counter than "beef", and "crushed tomatoes" in a tin,
 * while "ground cinnamon" is just cinnamon and "crushed garlic" just garlic.
 * Word → the words beside which it names a product of its own.
 */
export const PRODUCT_BESIDE: ReadonlyMap<string, ReadonlySet<string>> = new Map(
  (
    [
      ["ground", ["beef", "pork", "turkey", "chicken", "lamb", "veal", "meat", "bison", "venison", "sausage", "ginger", "coriander", "almond", "mustard", "flaxseed", "nut", "hazelnut"]],
      ["crushed", ["tomato", "pepper", "pineapple", "chili", "chilli", "ice"]],
      ["diced", ["tomato"]],
      ["sweet", ["potato"]],
      ["green", ["onion"]],
      ["spring", ["onion"]],
      ["whole", ["wheat", "grain"]],
    ] as const
  ).map(([word, beside]) => [word, new Set<string>(beside)]),
);

/**
 * Words that only sort a variety beside particular words: a red onion is an
 * onion and a red bell pepper a bell pepper, but red pepper, brown sugar, white
 * wine and egg white are other things to buy. Word → the words beside which
 * it changes nothing.
 */
export const MODIFIER_BESIDE: ReadonlyMap<string, ReadonlySet<string>> = (() => {
  const colourHeads = ["onion", "bell", "capsicum", "cabbage", "grape", "apple", "potato", "olive", "chili", "chilli", "chile", "pear", "plum", "tomato", "kale", "chard", "zucchini", "squash", "radish"];
  const leafy = ["basil", "mint", "parsley", "cilantro", "sage", "thyme", "oregano", "tarragon", "dill", "rosemary", "lettuce", "spinach", "kale", "chard", "bay"];
  const entries: [string, readonly string[]][] = [
    ...["red", "green", "yellow", "orange", "white", "purple", "black"].map((colour): [string, readonly string[]] => [colour, colourHeads]),
    ["leaf", leafy],
    ["rib", ["celery"]],
    ["hot", ["water"]],
  ];
  return new Map(entries.map(([word, beside]) => [word, new Set(beside)]));
})();

/**
 * Category nouns that add nothing to a name that already is one of their kind:
 * "cheddar cheese" is cheddar. Noun → the names of its kind.
 */
export const KIND_NOUNS: ReadonlyMap<string, ReadonlySet<string>> = new Map(
  (
    [
      ["cheese", ["cheddar", "parmesan", "parmigiano", "reggiano", "mozzarella", "feta", "ricotta", "gruyere", "gouda", "brie", "halloumi", "mascarpone", "pecorino", "romano", "manchego", "gorgonzola", "provolone", "fontina", "emmental", "camembert", "paneer", "stilton", "asiago", "colby", "havarti", "jarlsberg", "taleggio"]],
      ["sauce", ["sriracha", "worcestershire", "tabasco", "hoisin", "teriyaki", "marinara", "pesto"]],
    ] as const
  ).map(([noun, kinds]) => [noun, new Set<string>(kinds)]),
);

/**
 * Words that name a product or a part of one, and so keep two names apart
 * however close their spelling: a stock is not the meat, a paste not the
 * vegetable, a yolk not the egg. Never modifiers; also never read as a
 * misspelling of another word.
 */
export const PRODUCT_WORDS: ReadonlySet<string> = new Set([
  // Made from the thing.
  "stock", "broth", "bouillon", "sauce", "paste", "puree", "powder", "juice", "zest", "peel", "flour",
  "meal", "oil", "butter", "cheese", "cream", "milk", "syrup", "jam", "jelly", "extract", "essence",
  "vinegar", "wine", "liqueur", "flake", "chip", "crumb", "starch", "sugar", "salt", "seed", "bean",
  "water", "tea", "pasta", "noodle", "bread", "cake", "pie", "soup", "stew", "spread", "dressing",
  "mix", "seasoning", "rub", "concentrate", "leaf", "stick", "cube",
  // Parts.
  "yolk", "white", "thigh", "breast", "wing", "leg", "drumstick", "fillet", "loin", "tenderloin",
  "shoulder", "belly", "shank", "neck", "tail", "liver", "heart", "rib", "chop", "steak", "mince",
  "root", "stem", "rind", "skin", "bone", "back", "plant",
  // Kept, dried or preserved another way.
  "dried", "frozen", "canned", "tinned", "smoked", "cured", "pickled", "roasted", "condensed",
  "evaporated", "powdered", "sun-dried",
]);
