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
  "plus", "more", "some", "few", "needed", "on", "as", "if", "desired", "into", "in", "at", "each", "per",
  "serving", "garnish", "divided", "such", "your", "favorite", "favourite", "any", "additional", "extra",
  "all", "purpose", "dusting", "greasing", "brushing", "drizzling", "frying", "topping", "decoration",
  // Size and shape.
  "large", "medium", "small", "big", "jumbo", "extra-large", "mini", "baby", "little", "thin", "thick",
  "whole", "half",
  // Freshness, state and temperature.
  "fresh", "freshly", "ripe", "raw", "cooked", "leftover", "cold", "warm", "lukewarm", "boiling",
  "chilled", "cooled", "softened", "melted", "thawed", "defrosted", "room", "temperature", "organic",
  "free-range", "sweet", "warmed", "heated", "scalded", "dry", "store-bought", "homemade", "unwaxed",
  "hothouse", "vine-ripened", "seedless", "ice-cold",
  // Cut and preparation.
  "chopped", "diced", "sliced", "minced", "grated", "shredded", "peeled", "unpeeled", "seeded",
  "deseeded", "pitted", "halved", "quartered", "cubed", "julienned", "trimmed", "torn", "crumbled",
  "mashed", "beaten", "whisked", "sifted", "packed", "loosely", "firmly", "lightly", "rinsed",
  "drained", "washed", "cleaned", "scrubbed", "deveined", "finely", "coarsely", "roughly", "thinly",
  "thickly", "cut", "chunk", "cored", "stemmed", "zested", "juiced", "crushed", "ground", "toasted",
  "boneless", "skinless", "bone-in", "skin-on", "boned", "wedge", "ring", "strip", "slice", "piece",
  "segment", "floret", "spear", "smashed", "pressed", "bruised", "squeezed", "thick-cut", "thin-cut",
  "flat-leaf", "flat", "curly", "cracked", "shelled", "blanched", "slivered", "flaked", "hulled", "stoned",
  "skinned", "picked", "snipped", "cubed", "heaping", "heaped", "level", "scant", "generous", "rounded",
  // Grade and quality.
  "virgin", "extra-virgin", "pure", "good", "quality", "good-quality", "high-quality", "best",
  "premium", "natural", "plain", "regular", "all-purpose", "granulated", "lean", "extra-lean",
  "low-fat", "reduced-fat", "fat-free", "nonfat", "full-fat", "low-sodium", "reduced-sodium",
  "salted", "unsalted", "sweetened", "unsweetened", "low", "reduced", "sodium", "sharp", "extra-sharp",
  "mild", "aged", "mature",
  // Packs and measures: how much of it, not what it is.
  "bottle", "bag", "box", "package", "packet", "pack", "pkg", "carton", "container", "tub",
  "sachet", "envelope", "loaf", "block", "bunch", "head", "bulb", "clove", "sprig", "stalk", "knob", "handful", "pinch", "dash",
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
      // Whole spices are another jar than ground ones; whole wheat another flour.
      ["whole", ["wheat", "grain", "nutmeg", "clove", "allspice", "cardamom", "spice", "mace"]],
      // Granulated garlic is a jar of dried garlic, not a head.
      ["granulated", ["garlic", "onion"]],
      // Baby corn is its own vegetable, onion rings a frozen side, corned beef a cured cut.
      ["baby", ["corn"]],
      ["ring", ["onion"]],
      // Fresh mozzarella sits in whey, fresh pasta in the chiller, fresh bay and yeast apart from the dried.
      ["fresh", ["mozzarella", "pasta", "bay", "yeast", "lasagna", "fettuccine", "tagliatelle", "gnocchi", "turmeric"]],
      // Tinned where the shop also sells it fresh: canned tomatoes are not a bag of tomatoes.
      ["canned", ["tomato", "corn", "pea", "pineapple", "peach", "pear", "apricot", "cherry", "mandarin", "mushroom", "carrot", "potato", "beet", "spinach", "asparagus", "artichoke", "salmon", "tuna", "crab", "chicken", "mango", "pumpkin", "bell", "pepper", "green"]],
    ] as const
  ).map(([word, beside]) => [word, new Set<string>(beside)]),
);

/**
 * Words that change nothing beside particular words: a celery rib is celery,
 * puff pastry is frozen anyway and crushed tomatoes come in a tin anyway.
 * Consulted before `PRODUCT_BESIDE`: "canned crushed tomatoes" are crushed
 * tomatoes, though canned tomatoes are not tomatoes. Word → the words beside
 * which it changes nothing.
 */
export const MODIFIER_BESIDE: ReadonlyMap<string, ReadonlySet<string>> = (() => {
  const leafy = ["basil", "mint", "parsley", "cilantro", "sage", "thyme", "oregano", "tarragon", "dill", "rosemary", "lettuce", "spinach", "kale", "chard", "bay", "curry", "fenugreek"];
  const fish = ["salmon", "cod", "tilapia", "haddock", "halibut", "trout", "snapper", "bass", "mackerel", "fish", "whitefish", "sole", "pollock", "hake", "catfish", "barramundi", "swordfish", "anchovy", "sardine", "herring", "perch", "pike", "monkfish", "bream"];
  const entries: [string, readonly string[]][] = [
    ["leaf", leafy],
    ["rib", ["celery"]],
    // Fresh ginger is the root; fresh turmeric root is not the ground spice, so only ginger.
    ["root", ["ginger", "galangal"]],
    ["mixed", ["berry", "nut", "seed", "green", "mushroom", "olive", "pepper", "bean"]],
    ["steak", ["tuna", "salmon", "swordfish", "cod", "halibut", "mahi"]],
    ["cube", ["ice"]],
    ["wrap", ["tortilla"]],
    ["stick", ["carrot", "celery", "cucumber", "butter"]],
    ["stock", ["dashi"]],
    ["butter", ["ghee"]],
    ["soft", ["brown"]],
    ["bar", ["chocolate"]],
    ["potato", ["gnocchi"]],
    ["distilled", ["vinegar"]],
    ["marinated", ["artichoke", "olive"]],
    ["lettuce", ["arugula"]],
    ["vine", ["tomato"]],
    // "Sun-dried tomatoes in oil": how the jar keeps them.
    ["oil", ["sun-dried"]],
    ["sheet", ["nori", "lasagna", "pastry", "phyllo", "gelatin", "seaweed", "rice"]],
    ["ball", ["mozzarella", "bocconcini", "dough"]],
    ["hot", ["water"]],
    // A fish fillet is how fish is sold.
    ["fillet", fish],
    // Sold frozen or chilled only: the word adds nothing.
    ["frozen", ["pastry", "phyllo", "edamame", "tot", "hash", "shortcrust", "waffle", "vegetable"]],
    // Sold dried only.
    ["dried", ["lentil", "pasta", "spaghetti", "noodle", "split", "bay", "macaroni", "penne"]],
    // Sold in a tin or jar anyway.
    ["canned", ["crushed", "diced", "paste", "puree", "sauce", "stewed", "chickpea", "black-eyed", "kidney", "cannellini", "navy", "pinto", "black", "borlotti", "refried", "baked", "lima", "fava", "adzuki", "haricot", "lentil", "coconut", "evaporated", "condensed", "chipotle", "adobo", "roasted", "passata", "heart", "caper", "olive", "chestnut", "bamboo", "sweetened", "milk", "sardine", "anchovy"]],
  ];
  return new Map(entries.map(([word, beside]) => [word, new Set(beside)]));
})();

/**
 * Variety words: a red onion and a white onion are two things to buy, though
 * each is an onion, and a line that says only "onion" may take either. A word
 * is a variety when it stands before one of the heads it is listed with.
 * Head → the words that name one of its varieties.
 */
export const VARIETIES: ReadonlyMap<string, ReadonlySet<string>> = (() => {
  const colours = ["red", "green", "yellow", "orange", "white", "purple", "black", "brown", "golden", "pink", "gold"];
  const entries: [string, readonly string[]][] = [
    ["onion", [...colours, "sweet", "vidalia", "spanish", "walla", "maui", "bermuda"]],
    ["bell", colours],
    ["capsicum", colours],
    ["cabbage", [...colours, "savoy", "pointed", "hispi", "sweetheart"]],
    ["grape", [...colours, "concord", "seedless"]],
    ["apple", [...colours, "granny", "smith", "honeycrisp", "gala", "fuji", "braeburn", "lady", "golden", "delicious", "cox", "bramley", "mcintosh", "jonagold", "cripps", "envy", "jazz", "cortland", "rome", "cooking", "eating"]],
    ["pear", [...colours, "bosc", "anjou", "bartlett", "comice", "conference", "asian", "williams", "seckel"]],
    ["potato", [...colours, "yukon", "russet", "fingerling", "new", "waxy", "floury", "maris", "piper", "king", "edward", "idaho", "baking", "jersey", "royal", "desiree", "kipfler", "charlotte", "jacket"]],
    ["olive", [...colours, "kalamata", "castelvetrano", "nicoise", "manzanilla", "gaeta", "picholine", "nocellara", "ligurian", "cerignola", "stuffed"]],
    ["chili", [...colours, "thai", "bird", "birds-eye", "bird-eye", "long", "finger"]],
    ["plum", [...colours, "italian", "damson"]],
    ["tomato", [...colours, "heirloom", "roma", "plum", "beefsteak", "vine", "san", "marzano", "campari", "oxheart", "salad", "kumato"]],
    ["kale", [...colours, "lacinato", "tuscan", "curly", "russian", "baby"]],
    ["chard", [...colours, "rainbow"]],
    ["zucchini", colours],
    ["squash", [...colours, "butternut", "acorn", "spaghetti", "kabocha", "delicata", "summer", "winter", "crookneck", "pattypan"]],
    ["radish", [...colours, "french", "breakfast", "watermelon", "easter"]],
    ["beet", [...colours, "chioggia", "candy", "striped"]],
    ["carrot", [...colours, "rainbow", "heirloom"]],
    ["cauliflower", colours],
    ["lettuce", [...colours, "iceberg", "butterhead", "butter", "bibb", "boston", "little", "gem", "oak", "lollo", "rosso"]],
    ["cucumber", ["english", "persian", "lebanese", "kirby", "telegraph", "continental", "pickling", "hothouse", "japanese"]],
    ["eggplant", [...colours, "japanese", "chinese", "italian", "graffiti", "globe", "thai", "fairytale"]],
    ["mushroom", [...colours, "button", "cremini", "shiitake", "portobello", "oyster", "chestnut", "enoki", "porcini", "chanterelle", "king", "trumpet", "wild", "morel", "maitake", "field", "swiss"]],
    ["lemon", ["meyer"]],
    ["lime", ["key", "persian"]],
    ["orange", ["blood", "navel", "seville", "valencia", "cara"]],
    ["peach", [...colours, "donut", "saturn"]],
    ["basil", ["thai", "holy", "sweet", "purple", "genovese", "lemon", "opal"]],
    ["parsley", ["curly", "flat-leaf"]],
    ["rice", ["basmati", "jasmine", "arborio", "carnaroli", "sushi", "long-grain", "long", "short-grain", "short", "medium-grain", "medium", "black", "red", "glutinous", "sticky", "bomba", "calrose", "parboiled", "converted", "thai"]],
    ["lentil", [...colours, "puy", "beluga", "french", "du"]],
    ["milk", ["whole", "skim", "skimmed", "semi-skimmed", "full-fat", "low-fat", "reduced-fat", "nonfat", "full-cream", "lactose-free", "fat-free"]],
    ["yogurt", ["greek", "icelandic", "skyr", "low-fat", "full-fat", "nonfat", "fat-free", "vanilla", "strawberry", "coconut"]],
    ["paprika", ["smoked", "sweet", "hot", "hungarian", "spanish"]],
    ["mustard", ["dijon", "wholegrain", "yellow", "english", "american", "brown", "spicy", "hot", "french", "german", "honey", "creole", "deli"]],
    ["soy", ["light", "dark", "sweet", "mushroom", "thick"]],
    ["miso", ["white", "red", "yellow", "shiro", "aka", "brown", "light", "dark"]],
    ["brown", ["light", "dark"]],
    ["chocolate", ["dark", "milk", "white", "semisweet", "semi-sweet", "bittersweet", "unsweetened", "baking", "cooking", "ruby"]],
    ["corn", ["light", "dark"]],
    ["rum", ["dark", "white", "light", "spiced", "golden", "gold", "black", "aged"]],
    ["beer", ["light", "dark", "pale", "wheat", "amber"]],
    ["oat", ["rolled", "steel-cut", "steel", "cut", "quick", "instant", "quick-cooking", "jumbo", "scottish", "irish"]],
    ["tortilla", ["flour", "corn", "whole-wheat", "wholemeal", "spinach", "low-carb"]],
    // Sourdough, rye and the like are loaves of their own; these only sort the everyday loaf.
    ["bread", [...colours, "wholemeal", "whole-wheat", "wholegrain", "multigrain", "crusty", "country", "rustic", "seeded"]],
    ["salmon", ["atlantic", "sockeye", "king", "coho", "chinook", "pink", "wild", "farmed"]],
    ["honey", ["manuka", "clover", "orange", "blossom", "acacia", "wildflower", "buckwheat"]],
    ["butter", ["creamy", "smooth", "crunchy", "chunky"]],
    ["coconut", ["light", "lite", "reduced-fat"]],
    ["grapefruit", ["pink", "red", "ruby", "white"]],
    ["yeast", ["active", "instant"]],
    ["molasses", ["blackstrap", "light", "dark", "robust", "mild"]],
    ["breadcrumb", ["panko", "italian", "seasoned", "plain"]],
    ["quinoa", ["red", "black", "tricolor", "tricolour", "white"]],
    ["date", ["medjool", "deglet", "noor"]],
    ["cardamom", ["green", "black", "white"]],
    ["oil", ["light", "extra-light", "mild"]],
    ["mayonnaise", ["light", "lite", "vegan", "japanese", "reduced-fat", "egg-free"]],
    ["marmalade", ["orange", "lime", "lemon", "seville", "grapefruit", "three-fruit", "ginger"]],
    ["pea", ["yellow", "green"]],
    ["steak", ["sirloin", "ribeye", "rib-eye", "flank", "skirt", "hanger", "strip", "t-bone", "porterhouse", "rump", "minute", "chuck", "round", "tri-tip", "flat", "iron", "new", "york"]],
    ["tofu", ["firm", "extra-firm", "silken", "soft", "medium", "medium-firm", "smoked"]],
    ["pickle", ["dill", "sweet", "bread-and-butter", "kosher"]],
    ["peppercorn", ["black", "white", "pink", "green", "sichuan", "szechuan"]],
    ["sesame", ["black", "white"]],
    ["mozzarella", ["buffalo", "low-moisture", "part-skim"]],
    ["cheddar", ["white", "yellow", "orange", "red"]],
    ["sugar", ["light", "dark"]],
  ];
  return new Map(entries.map(([head, words]) => [head, new Set(words)]));
})();

/**
 * Category nouns that add nothing to a name that already is one of their kind:
 * "cheddar cheese" is cheddar. Noun → the names of its kind.
 */
export const KIND_NOUNS: ReadonlyMap<string, ReadonlySet<string>> = new Map(
  (
    [
      ["cheese", ["cheddar", "parmesan", "parmigiano", "reggiano", "mozzarella", "feta", "ricotta", "gruyere", "gouda", "brie", "halloumi", "mascarpone", "pecorino", "romano", "manchego", "gorgonzola", "provolone", "fontina", "emmental", "camembert", "paneer", "stilton", "asiago", "colby", "havarti", "jarlsberg", "taleggio", "cotija", "burrata", "comte", "raclette", "edam", "roquefort", "wensleydale", "cheshire", "jack", "monterey", "fresco", "oaxaca", "mimolette", "labneh", "quark", "grana", "padano", "reblochon", "munster", "muenster", "chevre", "ricotta-salata", "leicester", "lancashire", "caerphilly", "gloucester", "dolcelatte", "cambozola"]],
      ["sauce", ["sriracha", "worcestershire", "tabasco", "hoisin", "teriyaki", "marinara", "pesto", "harissa", "sambal", "ponzu", "tamari", "gochujang", "tahini", "chimichurri", "tzatziki", "salsa", "ketchup", "aioli", "bechamel", "tkemali"]],
      ["paste", ["harissa", "gochujang", "miso", "tahini", "sambal", "tamarind", "wasabi", "doubanjiang"]],
      ["pepper", ["jalapeno", "habanero", "serrano", "poblano", "anaheim", "shishito", "padron", "piquillo", "pimiento", "fresno", "scotch", "bonnet", "guajillo", "ancho", "pasilla", "arbol", "cubanelle", "peppadew", "calabrian", "chipotle"]],
      ["chili", ["jalapeno", "habanero", "serrano", "poblano", "anaheim", "arbol", "ancho", "guajillo", "pasilla", "chipotle", "fresno", "scotch", "bonnet", "cayenne", "kashmiri", "aleppo", "calabrian"]],
      ["sausage", ["chorizo", "andouille", "kielbasa", "bratwurst", "merguez", "boudin", "bockwurst", "weisswurst", "knackwurst", "cumberland", "toulouse", "lap", "cheong", "nduja"]],
      ["wine", ["marsala", "shaoxing", "sherry", "port", "madeira", "vermouth", "prosecco", "champagne"]],
      ["noodle", ["spaghetti", "fettuccine", "linguine", "macaroni", "lasagna", "tagliatelle", "pappardelle"]],
      ["pasta", ["penne", "spaghetti", "fusilli", "rigatoni", "farfalle", "orecchiette", "linguine", "fettuccine", "tagliatelle", "pappardelle", "macaroni", "orzo", "ziti", "rotini", "conchiglie", "bucatini", "gemelli", "campanelle", "radiatori", "paccheri", "cavatappi", "ditalini", "angel", "capellini", "tortellini", "ravioli", "gnocchi", "lasagna"]],
      ["seed", ["chia", "poppy", "caraway", "nigella", "hemp", "carom", "ajwain"]],
      ["nut", ["macadamia", "brazil", "pistachio", "pecan", "walnut", "cashew", "hazelnut", "almond", "peanut", "candlenut", "kukui", "tiger"]],
      ["berry", ["goji", "acai", "juniper"]],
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
