// Fixed word lists of the mention finder. They are shared by every call, so
// they refuse changes at run time as well as in the types.

function refuse(): never {
  throw new TypeError("this word list is fixed");
}

function frozenSet(items: readonly string[]): ReadonlySet<string> {
  const set = new Set(items);
  Object.defineProperties(set, { add: { value: refuse }, delete: { value: refuse }, clear: { value: refuse } });
  return Object.freeze(set);
}

function frozenMap(entries: readonly (readonly [string, string])[]): ReadonlyMap<string, string> {
  const map = new Map(entries);
  Object.defineProperties(map, { set: { value: refuse }, delete: { value: refuse }, clear: { value: refuse } });
  return Object.freeze(map);
}

/** Words that never name an ingredient by themselves: articles, amounts, preparations. */
export const MENTION_STOP_WORDS: ReadonlySet<string> = frozenSet([
  "a", "an", "the", "or", "and", "to", "of", "for", "with", "about", "approximately", "around", "plus", "into",
  "fresh", "dried", "frozen", "canned", "chopped", "diced", "sliced", "minced", "crushed", "ground", "whole",
  "large", "medium", "small", "thin", "thick", "finely", "coarsely", "boneless", "skinless", "organic", "raw",
  "cooked", "ripe", "uncooked", "unsalted", "salted", "sweetened", "unsweetened", "extra", "virgin", "peeled",
  "grated", "shredded", "melted", "softened", "divided", "packed", "sifted", "toasted", "trimmed", "deveined",
  "seeded", "pitted", "halved", "quartered", "julienned", "torn", "crumbled", "zested",
]);

/** Kitchen equipment: a single ingredient word next to one ("pie dish") is not a mention. */
export const EQUIPMENT_WORDS: ReadonlySet<string> = frozenSet([
  "tray", "sheet", "pan", "pot", "skillet", "wok", "saucepan", "stockpot", "casserole", "ramekin", "griddle",
  "grill", "broiler", "springform", "dutch", "spatula", "whisk", "tongs", "ladle", "spoon", "fork", "knife",
  "peeler", "grater", "sieve", "strainer", "colander", "funnel", "thermometer", "scale", "brush", "oven", "stove",
  "stovetop", "microwave", "blender", "mixer", "processor", "toaster", "fryer", "cooker", "bowl", "plate", "dish",
  "rack", "board", "surface", "counter", "parchment", "foil", "wrap", "towel", "trivet", "mat",
]);

const IRREGULAR_PAIRS: readonly (readonly [string, string])[] = [
  ["leaf", "leaves"],
  ["half", "halves"],
  ["potato", "potatoes"],
  ["tomato", "tomatoes"],
  ["goose", "geese"],
  ["tooth", "teeth"],
  ["die", "dice"],
  ["mouse", "mice"],
];

/** Singular and plural forms that no suffix rule finds, keyed both ways. */
export const IRREGULAR_WORD_FORMS: ReadonlyMap<string, string> = frozenMap(
  IRREGULAR_PAIRS.flatMap(([one, many]) => [[one, many] as const, [many, one] as const]),
);
