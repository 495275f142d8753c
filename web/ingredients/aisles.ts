// The grocery aisle of an ingredient name: an exact and substring dictionary
// of names, then prioritised word patterns, then "Miscellaneous".
//
// The answers are the plain walk's: exact key of the lower-cased name, then of
// its normal form; then the first key in table order contained in either; then
// the first rule in priority order found in either. Some are odd (graham
// crackers is Meat, through "ham"); they are kept, and the user corrects them
// by remembering an aisle. The walk is sped up two ways that keep every
// answer: one automaton over all keys finds every key contained in a text in
// one pass over it, and each rule is tried only when a word it must begin with
// occurs in the text.

import { lowerCasedName, normalizeLowerCased } from "./normalize.ts";
import { pattern } from "./text.ts";

export const MISCELLANEOUS = "Miscellaneous";

// Aisle → keys, in table order; the groups follow one another in this order.
const DICTIONARY_GROUPS: ReadonlyArray<readonly [aisle: string, keys: readonly string[]]> = [
  [
    "Produce",
    [
      "tomato", "tomatoes", "onion", "onions", "garlic", "ginger", "potato", "potatoes", "carrot", "carrots",
      "celery", "lettuce", "spinach", "kale", "cabbage", "broccoli", "cauliflower", "cucumber", "zucchini",
      "eggplant", "eggplants", "aubergine", "bell pepper", "capsicum", "mushroom", "mushrooms", "corn",
      "asparagus", "green beans", "peas", "artichoke", "beet", "beetroot", "radish", "turnip", "parsnip",
      "leek", "shallot", "shallots", "scallion", "spring onion", "spring onions", "green onion", "chive",
      "chives", "okra", "taro", "arbi", "apple", "apples", "banana", "bananas", "orange", "oranges", "lemon",
      "lemons", "lime", "limes", "mango", "mangoes", "pineapple", "strawberry", "strawberries", "blueberry",
      "blueberries", "raspberry", "raspberries", "grape", "grapes", "peach", "peaches", "pear", "pears",
      "plum", "plums", "cherry", "cherries", "avocado", "kiwi", "melon", "watermelon", "cantaloupe",
      "honeydew", "pomegranate", "papaya", "passion fruit", "guava", "coconut", "parsley", "cilantro",
      "basil", "mint", "dill", "rosemary", "thyme", "sage", "tarragon", "chervil", "marjoram", "coriander",
      "coriander leaves",
    ],
  ],
  [
    "Dairy",
    [
      "milk", "cream", "heavy cream", "sour cream", "butter", "ghee", "cheese", "cheddar", "mozzarella",
      "parmesan", "feta", "ricotta", "cottage cheese", "cream cheese", "mascarpone", "halloumi",
      "halloumi cheese", "paneer", "goat cheese", "yogurt", "yoghurt", "curd", "labneh", "crème fraîche",
      "egg", "eggs",
    ],
  ],
  [
    "Meat",
    [
      "beef", "steak", "ground beef", "beef mince", "sirloin", "ribeye", "brisket", "short ribs", "oxtail",
      "oxtails", "pork", "pork shoulder", "bacon", "ham", "sausage", "chorizo", "pancetta", "prosciutto",
      "chicken", "chicken breast", "chicken thigh", "chicken wings", "chicken legs", "chicken mince",
      "turkey", "duck", "lamb", "mutton", "veal", "venison", "ribs", "pork ribs", "baby back ribs",
    ],
  ],
  [
    "Seafood",
    [
      "fish", "salmon", "tuna", "cod", "halibut", "tilapia", "snapper", "red snapper", "haddock", "mackerel",
      "trout", "bass", "sole", "flounder", "catfish", "eel", "shrimp", "prawns", "lobster", "crab",
      "crabmeat", "scallops", "mussels", "clams", "oysters", "squid", "calamari", "octopus", "anchovy",
      "anchovies", "sardines",
    ],
  ],
  [
    "Spices and Seasonings",
    [
      "salt", "sea salt", "kosher salt", "pepper", "black pepper", "white pepper", "peppercorn",
      "peppercorns", "cumin", "cumin seeds", "cumin powder", "coriander powder", "coriander seeds",
      "turmeric", "turmeric powder", "paprika", "smoked paprika", "cayenne", "cayenne pepper", "chili powder",
      "chilli powder", "red chilli powder", "curry powder", "garam masala", "cinnamon", "cinnamon stick",
      "nutmeg", "cloves", "allspice", "cardamom", "star anise", "fennel seeds", "fenugreek",
      "fenugreek seeds", "mustard seeds", "nigella seeds", "caraway seeds", "carom seeds", "bay leaf",
      "bay leaves", "saffron", "saffron powder", "asafoetida", "msg", "garlic powder", "onion powder",
      "oregano", "dried oregano", "dried thyme", "dried basil", "dried rosemary", "mango powder",
      "dry mango powder", "kasni powder",
    ],
  ],
  [
    "Oils and Dressings",
    [
      "oil", "olive oil", "vegetable oil", "canola oil", "coconut oil", "sesame oil", "mustard oil",
      "peanut oil", "sunflower oil", "neutral oil", "avocado oil", "vinegar", "white vinegar", "rice vinegar",
      "balsamic vinegar", "apple cider vinegar", "red wine vinegar", "white wine vinegar", "sherry vinegar",
      "cider vinegar", "malt vinegar", "palm vinegar", "lard",
    ],
  ],
  [
    "Sauces and Condiments",
    [
      "soy sauce", "light soy sauce", "dark soy sauce", "fish sauce", "oyster sauce", "hoisin sauce",
      "teriyaki sauce", "worcestershire sauce", "hot sauce", "sriracha", "tabasco", "ketchup", "mustard",
      "mayonnaise", "tomato paste", "tomato sauce", "pasta sauce", "marinara sauce", "salsa", "pesto",
      "honey", "maple syrup", "molasses", "mirin", "sake", "chili sauce", "ginger garlic paste",
      "ginger-garlic paste", "aji amarillo paste", "pepper paste",
    ],
  ],
  [
    "Baking Goods",
    [
      "flour", "all-purpose flour", "plain flour", "bread flour", "cake flour", "whole wheat flour",
      "almond flour", "sugar", "white sugar", "brown sugar", "dark brown sugar", "powdered sugar",
      "icing sugar", "caster sugar", "jaggery", "baking powder", "baking soda", "yeast", "cornstarch",
      "cornflour", "cocoa", "cocoa powder", "chocolate", "chocolate chips", "vanilla", "vanilla extract",
      "puff pastry", "gram flour", "besan",
    ],
  ],
  [
    "Pasta, Rice and Beans",
    [
      "pasta", "spaghetti", "penne", "rigatoni", "fusilli", "linguine", "fettuccine", "lasagna", "macaroni",
      "orzo", "noodles", "rice", "basmati rice", "jasmine rice", "brown rice", "quinoa", "couscous", "bulgur",
      "barley", "lentils", "beans", "black beans", "kidney beans", "chickpeas", "garbanzo beans",
      "cannellini beans", "split peas", "cauliflower rice",
    ],
  ],
  [
    "Canned and Jar Goods",
    [
      "diced tomatoes", "crushed tomatoes", "whole tomatoes", "tomato puree", "coconut milk", "coconut cream",
      "chicken broth", "beef broth", "vegetable broth", "stock", "dashi stock", "olives", "black olives",
      "capers", "artichoke hearts", "roasted red peppers", "sun-dried tomatoes", "creamed corn",
    ],
  ],
  [
    "International Cuisine",
    [
      "tofu", "tempeh", "miso", "miso paste", "seaweed", "nori", "hijiki", "wakame", "kombu", "edamame",
      "konjac", "konnyaku", "lotus root", "bamboo shoots", "water chestnuts", "aburaage", "curry paste",
      "thai curry paste", "kimchi", "gochujang", "sambal", "harissa", "tahini", "preserved lemon", "ghooreh",
      "sumac", "za'atar", "dukkah",
    ],
  ],
  [
    "Breads",
    [
      "bread", "white bread", "whole wheat bread", "sourdough", "baguette", "ciabatta", "focaccia", "pita",
      "pita bread", "pita breads", "naan", "flatbread", "flatbreads", "tortilla", "tortillas", "roti",
      "chapati", "sangak", "bagel", "english muffin", "rolls", "buns", "breadcrumbs", "panko", "croutons",
    ],
  ],
  [
    "Snacks",
    [
      "peanuts", "almonds", "cashews", "walnuts", "pecans", "pistachios", "pine nuts", "hazelnuts",
      "macadamia nuts", "chips", "crackers", "pretzels", "popcorn",
    ],
  ],
  [
    "Beverages",
    [
      "coffee", "tea", "juice", "orange juice", "apple juice", "lemonade", "water", "sparkling water", "soda",
      "cola",
    ],
  ],
  [
    "Beer, Wine and Spirits",
    [
      "beer", "wine", "red wine", "white wine", "sherry", "dry sherry", "port", "champagne", "vodka", "gin",
      "rum", "whiskey", "bourbon", "brandy", "cognac", "tequila", "liqueur",
    ],
  ],
];

/** Lower-case name → aisle, iterated in table order (the substring step depends on it). */
export const AISLE_DICTIONARY: ReadonlyMap<string, string> = new Map(
  DICTIONARY_GROUPS.flatMap(([aisle, keys]) => keys.map((key) => [key, aisle] as const)),
);

export type AisleRule = {
  readonly pattern: RegExp;
  readonly aisle: string;
  readonly priority: number;
  /** The pattern as written, before its white space class is spelled out. */
  readonly source: string;
};

// Case-insensitive only: without the u flag \b and \w stay ASCII (with it, i
// would let \w take the long s and the Kelvin sign), and \s is the Unicode
// white space that `pattern` writes out.
const rule = (aisle: string, priority: number, source: string): AisleRule =>
  Object.freeze({ pattern: pattern(source, "i"), aisle, priority, source });

/** In table order, which is also descending priority. */
export const AISLE_RULES: readonly AisleRule[] = Object.freeze([
  // 100
  rule("Frozen Foods", 100, String.raw`\bfrozen\b`),
  // 95
  rule("Canned and Jar Goods", 95, String.raw`\bcanned\b`),
  rule("Canned and Jar Goods", 95, String.raw`\bcan\s+of\b`),
  rule("Produce", 95, String.raw`\b(fresh\s*)(basil|cilantro|parsley|mint|dill|rosemary|thyme|oregano|sage|tarragon|chervil|marjoram)\b`),
  rule("Produce", 95, String.raw`\b(bunch|sprig|sprigs)\s*(of\s*)?(basil|cilantro|parsley|mint|dill|rosemary|thyme|oregano|sage|tarragon|chervil|marjoram)\b`),
  rule("Produce", 95, String.raw`\b(coriander\s*leaves|coriander\s*fresh|fresh\s*coriander)\b`),
  rule("Spices and Seasonings", 95, String.raw`\b(dried\s*)(basil|oregano|thyme|rosemary|sage|marjoram|tarragon|dill|parsley|cilantro|chervil)\b`),
  rule("Canned Veges", 95, String.raw`\b(canned\s*)(tomato|corn|pea|bean|carrot|beet|artichoke|asparagus|spinach|pumpkin)\b`),
  rule("Canned and Jar Goods", 95, String.raw`\b(canned\s*)(tuna|salmon|chicken|ham|beef|spam)\b`),
  // 90
  rule("Seafood", 90, String.raw`\b(salmon|tuna|cod|halibut|tilapia|trout|bass|snapper|haddock|mackerel|sardine|anchov|herring|sole|flounder|catfish|carp|pike|perch|grouper|mahi|swordfish|shark)\b`),
  rule("Seafood", 90, String.raw`\b(shrimp|prawn|lobster|crab|scallop|mussel|clam|oyster|squid|calamari|octopus|crayfish|crawfish)\b`),
  rule("Meat", 90, String.raw`\b(beef|steak|sirloin|ribeye|brisket|flank|roast|ground\s*beef|mince)\b`),
  rule("Meat", 90, String.raw`\b(pork|bacon|ham|sausage|chorizo|pancetta|prosciutto|salami)\b`),
  rule("Meat", 90, String.raw`\b(chicken|turkey|duck|goose|poultry|game\s*hen)\b`),
  rule("Meat", 90, String.raw`\b(lamb|mutton|veal|venison|rabbit|goat)\b`),
  rule("Dairy", 90, String.raw`\b(milk|cream|half[\s-]and[\s-]half|buttermilk|evaporated\s*milk|condensed\s*milk)\b`),
  rule("Dairy", 90, String.raw`\b(butter|margarine|ghee)\b`),
  rule("Dairy", 90, String.raw`\b(cheese|cheddar|mozzarella|parmesan|feta|brie|camembert|gouda|swiss|provolone|ricotta|cottage|mascarpone|cream\s*cheese|halloumi|paneer)\b`),
  rule("Dairy", 90, String.raw`\b(yogurt|yoghurt|kefir|labneh|curd|crème\s*fraîche|sour\s*cream)\b`),
  rule("Produce", 90, String.raw`\b(lettuce|spinach|kale|arugula|chard|collard|cabbage|bok\s*choy|romaine|iceberg|mesclun|watercress|endive|radicchio)\b`),
  rule("Produce", 90, String.raw`\b(tomato|tomatoes|cherry\s*tomato|roma|plum\s*tomato|grape\s*tomato|heirloom)\b`),
  rule("Produce", 90, String.raw`\b(onion|shallot|leek|scallion|spring\s*onion|green\s*onion|chive)\b`),
  rule("Produce", 90, String.raw`\b(garlic|ginger|turmeric\s*root|galangal)\b`),
  rule("Produce", 90, String.raw`\b(carrot|celery|beet|beetroot|radish|turnip|parsnip|rutabaga|daikon)\b`),
  rule("Produce", 90, String.raw`\b(potato|sweet\s*potato|yam|taro|cassava|arbi)\b`),
  rule("Produce", 90, String.raw`\b(broccoli|cauliflower|brussels|asparagus|artichoke)\b`),
  rule("Produce", 90, String.raw`\b(cucumber|zucchini|squash|pumpkin|gourd|eggplant|aubergine|okra)\b`),
  rule("Produce", 90, String.raw`\b(mushroom|shiitake|portobello|cremini|oyster\s*mushroom|button\s*mushroom|porcini|chanterelle|maitake|enoki)\b`),
  rule("Produce", 90, String.raw`\b(apple|pear|peach|plum|nectarine|apricot|cherry|cherries)\b`),
  rule("Produce", 90, String.raw`\b(orange|lemon|lime|grapefruit|tangerine|mandarin|clementine|citrus|kumquat)\b`),
  rule("Produce", 90, String.raw`\b(banana|plantain|mango|papaya|passion\s*fruit|guava|starfruit|dragonfruit|lychee|rambutan|durian|jackfruit)\b`),
  rule("Produce", 90, String.raw`\b(strawberry|blueberry|raspberry|blackberry|cranberry|gooseberry|mulberry)\b`),
  rule("Produce", 90, String.raw`\b(melon|watermelon|cantaloupe|honeydew)\b`),
  rule("Produce", 90, String.raw`\b(pineapple|coconut|kiwi|pomegranate)\b`),
  rule("Spices and Seasonings", 90, String.raw`\b(cumin|coriander\s*powder|coriander\s*seed|turmeric|paprika|cayenne|chili\s*powder|curry|garam\s*masala|masala)\b`),
  rule("Spices and Seasonings", 90, String.raw`\b(cinnamon|nutmeg|cloves|allspice|cardamom|star\s*anise|anise|fennel\s*seed|caraway|fenugreek)\b`),
  rule("Spices and Seasonings", 90, String.raw`\b(black\s*pepper|white\s*pepper|peppercorn|pepper\s*powder)\b`),
  rule("Spices and Seasonings", 90, String.raw`\b(garlic\s*powder|onion\s*powder|ginger\s*powder)\b`),
  rule("Spices and Seasonings", 90, String.raw`\b(bay\s*leaf|bay\s*leaves|saffron|vanilla|mustard\s*seed|nigella|asafoetida|msg)\b`),
  rule("Oils and Dressings", 90, String.raw`\b(olive\s*oil|vegetable\s*oil|canola\s*oil|sunflower\s*oil|peanut\s*oil|sesame\s*oil|coconut\s*oil|avocado\s*oil|grapeseed\s*oil|corn\s*oil|safflower\s*oil|walnut\s*oil)\b`),
  rule("Oils and Dressings", 90, String.raw`\b(mustard\s*oil|neutral\s*oil|cooking\s*oil|frying\s*oil|oil\s*for\s*frying)\b`),
  rule("Oils and Dressings", 90, String.raw`\b(vinegar|balsamic|red\s*wine\s*vinegar|white\s*wine\s*vinegar|apple\s*cider\s*vinegar|rice\s*vinegar|sherry\s*vinegar|malt\s*vinegar|champagne\s*vinegar)\b`),
  rule("Oils and Dressings", 90, String.raw`\b(dressing|vinaigrette|mayonnaise|mayo|aioli)\b`),
  rule("Sauces and Condiments", 90, String.raw`\b(soy\s*sauce|tamari|fish\s*sauce|oyster\s*sauce|hoisin|teriyaki|worcestershire|hot\s*sauce|sriracha|tabasco)\b`),
  rule("Sauces and Condiments", 90, String.raw`\b(ketchup|mustard|relish|horseradish|wasabi)\b`),
  rule("Sauces and Condiments", 90, String.raw`\b(tomato\s*paste|tomato\s*sauce|marinara|pasta\s*sauce|pizza\s*sauce|salsa)\b`),
  rule("Sauces and Condiments", 90, String.raw`\b(bbq\s*sauce|barbecue\s*sauce|steak\s*sauce|a1)\b`),
  rule("Baking Goods", 90, String.raw`\b(flour|all[\s-]purpose|bread\s*flour|cake\s*flour|pastry\s*flour|self[\s-]rising|whole\s*wheat\s*flour|almond\s*flour|coconut\s*flour)\b`),
  rule("Baking Goods", 90, String.raw`\b(sugar|brown\s*sugar|powdered\s*sugar|confectioner|icing\s*sugar|caster|granulated|demerara|muscovado|jaggery|turbinado)\b`),
  rule("Baking Goods", 90, String.raw`\b(baking\s*powder|baking\s*soda|bicarbonate|yeast|instant\s*yeast|active\s*dry\s*yeast|cream\s*of\s*tartar)\b`),
  rule("Baking Goods", 90, String.raw`\b(cocoa|chocolate\s*chip|baking\s*chocolate|unsweetened\s*chocolate|dark\s*chocolate|milk\s*chocolate|white\s*chocolate)\b`),
  rule("Baking Goods", 90, String.raw`\b(vanilla\s*extract|almond\s*extract|peppermint\s*extract|extract)\b`),
  rule("Baking Goods", 90, String.raw`\b(cornstarch|cornflour|arrowroot|tapioca|gelatin|pectin|xanthan)\b`),
  rule("Pasta, Rice and Beans", 90, String.raw`\b(pasta|spaghetti|penne|rigatoni|fusilli|farfalle|linguine|fettuccine|tagliatelle|lasagna|macaroni|orzo|rotini|orecchiette|bucatini|angel\s*hair|vermicelli|ravioli|tortellini|gnocchi)\b`),
  rule("Pasta, Rice and Beans", 90, String.raw`\b(rice|basmati|jasmine|arborio|sushi\s*rice|brown\s*rice|wild\s*rice|risotto|long\s*grain|short\s*grain|sticky\s*rice|glutinous\s*rice)\b`),
  rule("Pasta, Rice and Beans", 90, String.raw`\b(noodle|ramen|udon|soba|rice\s*noodle|glass\s*noodle|cellophane|lo\s*mein|chow\s*mein|egg\s*noodle|pad\s*thai)\b`),
  rule("Canned Veges", 90, String.raw`\b(diced\s*tomatoes|crushed\s*tomatoes|whole\s*tomatoes|stewed\s*tomatoes|tomato\s*puree|sun[\s-]dried\s*tomato)\b`),
  rule("Canned Veges", 90, String.raw`\b(creamed\s*corn|kernel\s*corn|baby\s*corn)\b`),
  rule("Canned and Jar Goods", 90, String.raw`\b(coconut\s*milk|coconut\s*cream)\b`),
  rule("International Cuisine", 90, String.raw`\b(tofu|tempeh|seitan|miso|dashi|nori|wakame|kombu|hijiki|dulse|seaweed)\b`),
  rule("International Cuisine", 90, String.raw`\b(curry\s*paste|thai\s*curry|green\s*curry|red\s*curry|massaman|panang|laksa|rendang)\b`),
  rule("International Cuisine", 90, String.raw`\b(kimchi|gochujang|doenjang|sambal|sriracha|harissa|dukkah|sumac)\b`),
  rule("Breads", 90, String.raw`\b(bread|loaf|baguette|ciabatta|focaccia|sourdough|brioche|challah|pumpernickel|rye\s*bread)\b`),
  rule("Breads", 90, String.raw`\b(pita|naan|flatbread|lavash|roti|chapati|paratha|tortilla)\b`),
  rule("Cereals", 90, String.raw`\b(cereal|oat|oatmeal|granola|muesli|cornflakes|bran|wheat\s*flakes)\b`),
  rule("Snacks", 90, String.raw`\b(chip|crisp|pretzel|popcorn|cracker|rice\s*cake|puff)\b`),
  rule("Beverages", 90, String.raw`\b(coffee|espresso|latte|cappuccino|americano)\b`),
  rule("Beverages", 90, String.raw`\b(tea|green\s*tea|black\s*tea|herbal\s*tea|chai|oolong|matcha)\b`),
  rule("Beverages", 90, String.raw`\b(juice|orange\s*juice|apple\s*juice|grape\s*juice|cranberry|lemonade)\b`),
  rule("Beverages", 90, String.raw`\b(soda|pop|cola|sprite|ginger\s*ale|tonic|sparkling\s*water|seltzer|club\s*soda)\b`),
  rule("Beer, Wine and Spirits", 90, String.raw`\b(beer|ale|lager|stout|porter|ipa|pilsner|wheat\s*beer|craft\s*beer)\b`),
  rule("Beer, Wine and Spirits", 90, String.raw`\b(wine|red\s*wine|white\s*wine|rosé|champagne|prosecco|sparkling\s*wine|port|sherry|vermouth|madeira|marsala)\b`),
  rule("Beer, Wine and Spirits", 90, String.raw`\b(vodka|gin|rum|whiskey|whisky|bourbon|scotch|tequila|mezcal|brandy|cognac|liqueur|kahlua|baileys|amaretto|triple\s*sec|cointreau|grand\s*marnier)\b`),
  rule("Deli", 90, String.raw`\b(deli\s*meat|cold\s*cut|sliced\s*meat|lunch\s*meat)\b`),
  rule("Health and Beauty", 90, String.raw`\b(vitamin|supplement|probiotic|fish\s*oil|omega|collagen)\b`),
  rule("Health and Beauty", 90, String.raw`\b(shampoo|conditioner|soap|body\s*wash|lotion|deodorant|toothpaste)\b`),
  rule("Health and Beauty", 90, String.raw`\b(bandage|first\s*aid|medicine|aspirin|ibuprofen|acetaminophen)\b`),
  rule("Cleaning Supplies", 90, String.raw`\b(detergent|dish\s*soap|laundry|bleach|cleaner|disinfectant|sponge|scrub)\b`),
  rule("Baby Products", 90, String.raw`\b(baby\s*food|formula|diaper|wipes|baby\s*cereal|teething)\b`),
  rule("Pet Products", 90, String.raw`\b(dog\s*food|cat\s*food|pet\s*food|kibble|treats|pet\s*treat)\b`),
  rule("Home and Garden", 90, String.raw`\b(plant\s*food|fertilizer|potting\s*soil|seed|bulb|garden)\b`),
  // 85
  rule("Seafood", 85, String.raw`\b(fish\s*(fillet|steak)?|seafood|shellfish|eel)\b`),
  rule("Meat", 85, String.raw`\b(ribs|oxtail|organ|liver|kidney|heart|tongue|tripe)\b`),
  rule("Dairy", 85, String.raw`\b(egg|eggs)\b`),
  rule("Produce", 85, String.raw`\b(pepper|capsicum|bell\s*pepper|jalapeño|habanero|serrano|poblano|anaheim|chilli|chili|chile)\b`),
  rule("Produce", 85, String.raw`\b(avocado|olive)\b`),
  rule("Produce", 85, String.raw`\b(grape|raisin|fig|date|prune)\b`),
  rule("Spices and Seasonings", 85, String.raw`\b(salt|sea\s*salt|kosher\s*salt|himalayan|rock\s*salt|fleur\s*de\s*sel)\b`),
  rule("Spices and Seasonings", 85, String.raw`\b(seasoning|spice\s*mix|herb\s*blend|rub|za'atar|ras\s*el\s*hanout|five\s*spice|herbes\s*de\s*provence)\b`),
  rule("Oils and Dressings", 85, String.raw`\b(lard|shortening|tallow|schmaltz)\b`),
  rule("Sauces and Condiments", 85, String.raw`\b(mirin|sake|cooking\s*wine|shaoxing)\b`),
  rule("Sauces and Condiments", 85, String.raw`\b(honey|maple\s*syrup|agave|molasses|golden\s*syrup|corn\s*syrup|treacle)\b`),
  rule("Sauces and Condiments", 85, String.raw`\b(jam|jelly|preserve|marmalade|chutney|pickle|pickled)\b`),
  rule("Sauces and Condiments", 85, String.raw`\b(peanut\s*butter|almond\s*butter|nut\s*butter|tahini|nutella)\b`),
  rule("Baking Goods", 85, String.raw`\b(sprinkle|food\s*coloring|fondant|marzipan|almond\s*paste)\b`),
  rule("Baking Goods", 85, String.raw`\b(puff\s*pastry|filo|phyllo|pie\s*crust|shortcrust)\b`),
  rule("Pasta, Rice and Beans", 85, String.raw`\b(bean|lentil|chickpea|garbanzo|black\s*bean|kidney\s*bean|pinto|navy\s*bean|white\s*bean|cannellini|great\s*northern|lima|fava|split\s*pea)\b`),
  rule("Pasta, Rice and Beans", 85, String.raw`\b(quinoa|couscous|bulgur|farro|barley|millet|buckwheat|polenta|grits|cornmeal)\b`),
  rule("Canned and Jar Goods", 85, String.raw`\b(broth|stock|bouillon|consomme)\b`),
  rule("International Cuisine", 85, String.raw`\b(tortilla|taco\s*shell|enchilada|burrito|empanada|arepa)\b`),
  rule("International Cuisine", 85, String.raw`\b(wonton|dumpling|spring\s*roll|egg\s*roll|gyoza|potsticker)\b`),
  rule("International Cuisine", 85, String.raw`\b(rice\s*paper|bean\s*thread|konjac|konnyaku|shirataki|lotus\s*root|bamboo\s*shoot|water\s*chestnut)\b`),
  rule("International Cuisine", 85, String.raw`\b(panko|tempura|furikake|bonito|dashi)\b`),
  rule("International Cuisine", 85, String.raw`\b(aburaage|natto|umeboshi|mochi|matcha)\b`),
  rule("Breads", 85, String.raw`\b(roll|bun|bagel|english\s*muffin|croissant|kaiser)\b`),
  rule("Bakery", 85, String.raw`\b(cake|cupcake|muffin|scone|danish|pastry|croissant|donut|doughnut|eclair|tart|pie)\b`),
  rule("Bakery", 85, String.raw`\b(cookie|biscuit|brownie|blondie)\b`),
  rule("Cereals", 85, String.raw`\b(porridge|hot\s*cereal|cream\s*of\s*wheat)\b`),
  rule("Snacks", 85, String.raw`\b(nut|peanut|almond|cashew|walnut|pecan|pistachio|macadamia|hazelnut|pine\s*nut|brazil\s*nut)\b`),
  rule("Snacks", 85, String.raw`\b(dried\s*fruit|trail\s*mix|granola\s*bar|protein\s*bar|energy\s*bar)\b`),
  rule("Snacks", 85, String.raw`\b(candy|chocolate\s*bar|gummy|licorice|toffee|caramel)\b`),
  rule("Beverages", 85, String.raw`\b(energy\s*drink|sports\s*drink|electrolyte)\b`),
  rule("Beverages", 85, String.raw`\b(almond\s*milk|soy\s*milk|oat\s*milk|coconut\s*milk\s*beverage|rice\s*milk|plant[\s-]based\s*milk)\b`),
  rule("Deli", 85, String.raw`\b(roast\s*beef|turkey\s*breast|pastrami|corned\s*beef|mortadella|capicola|pepperoni)\b`),
  rule("Deli", 85, String.raw`\b(hummus|tzatziki|baba\s*ganoush|tapenade|pate)\b`),
  rule("Deli", 85, String.raw`\b(prepared\s*salad|coleslaw|potato\s*salad|macaroni\s*salad)\b`),
  rule("Cleaning Supplies", 85, String.raw`\b(paper\s*towel|tissue|napkin|trash\s*bag|garbage\s*bag|foil|plastic\s*wrap|parchment)\b`),
  rule("Home and Garden", 85, String.raw`\b(light\s*bulb|battery|candle|matches|lighter)\b`),
  // 80
  rule("Meat", 80, String.raw`\b(meat|ground|mince)\b`),
  rule("Produce", 80, String.raw`\b(corn|peas|beans|edamame|snap\s*pea|snow\s*pea)\b`),
  rule("Spices and Seasonings", 80, String.raw`\b(powder|ground)\s*(spice|seasoning)`),
  rule("Canned and Jar Goods", 80, String.raw`\b(soup|chili\s*con\s*carne|stew)\b`),
  rule("Canned and Jar Goods", 80, String.raw`\b(olive|capers|artichoke\s*hearts|roasted\s*pepper|sun[\s-]dried)\b`),
  rule("Breads", 80, String.raw`\b(breadcrumb|panko|crouton|stuffing)\b`),
  rule("Beverages", 80, String.raw`\b(water|mineral\s*water|spring\s*water|distilled)\b`),
  // 70
  rule("Sauces and Condiments", 70, String.raw`\b(sauce|paste|condiment)\b`),
]);

// Tried in descending priority, table order within a priority (the sort is stable).
const ORDERED_RULES: readonly AisleRule[] = [...AISLE_RULES].sort((a, b) => b.priority - a.priority);

// ---------------------------------------------------------------- index

/** Greater than every word id. */
const NO_WORD = 0x7fffffff;

/**
 * Every word of a fixed set that occurs in a text, found in one pass over the
 * text: an Aho–Corasick automaton, compiled into a table of transitions over
 * the characters the words use (every other character leads back to the start).
 */
class WordFinder {
  /** Character → its column in the table; 0 for characters in no word. Latin-1 and a little beyond by array. */
  private readonly columns = new Map<number, number>();
  private readonly nearColumns = new Uint8Array(0x180);
  private readonly width: number;
  private readonly table: Int32Array;
  /** Per state: the ids of the words ending there, and the smallest of them. */
  private readonly ids: number[][];
  private readonly firsts: Int32Array;

  constructor(words: ReadonlyArray<readonly [word: string, id: number]>) {
    for (const [word] of words) {
      for (let i = 0; i < word.length; i++) {
        const code = word.charCodeAt(i);
        if (!this.columns.has(code)) this.columns.set(code, this.columns.size + 1);
      }
    }
    this.width = this.columns.size + 1;
    if (this.width > 0xff) throw new Error("too many distinct characters for the column table");
    for (const [code, column] of this.columns) if (code < this.nearColumns.length) this.nearColumns[code] = column;

    // The trie, states numbered as they are made; state 0 is the start.
    const children: Map<number, number>[] = [new Map()];
    const own: number[][] = [[]];
    for (const [word, id] of words) {
      let state = 0;
      for (let i = 0; i < word.length; i++) {
        const column = this.columns.get(word.charCodeAt(i))!;
        let child = children[state]!.get(column);
        if (child === undefined) {
          child = children.length;
          children.push(new Map());
          own.push([]);
          children[state]!.set(column, child);
        }
        state = child;
      }
      own[state]!.push(id);
    }

    // Breadth first, so that a state's fallback is complete before the state inherits from it.
    const count = children.length;
    this.table = new Int32Array(count * this.width);
    this.ids = own;
    this.firsts = new Int32Array(count).fill(NO_WORD);
    const fallback = new Int32Array(count);
    const queue = [0];
    for (let head = 0; head < queue.length; head++) {
      const state = queue[head]!;
      if (state !== 0) this.ids[state]!.push(...this.ids[fallback[state]!]!);
      this.firsts[state] = Math.min(NO_WORD, ...this.ids[state]!);
      for (let column = 1; column < this.width; column++) {
        const child = children[state]!.get(column);
        const viaFallback = state === 0 ? 0 : this.table[fallback[state]! * this.width + column]!;
        if (child === undefined) {
          this.table[state * this.width + column] = viaFallback;
        } else {
          this.table[state * this.width + column] = child;
          fallback[child] = viaFallback;
          queue.push(child);
        }
      }
    }
  }

  private step(state: number, code: number): number {
    const column = code < this.nearColumns.length ? this.nearColumns[code]! : (this.columns.get(code) ?? 0);
    return column === 0 ? 0 : this.table[state * this.width + column]!;
  }

  /** The smallest id of a word in `text`, or `bound` when it is smaller or there is none. */
  first(text: string, bound: number): number {
    const { nearColumns, table, width, firsts } = this;
    let best = bound;
    let state = 0;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      const column = code < nearColumns.length ? nearColumns[code]! : (this.columns.get(code) ?? 0);
      state = column === 0 ? 0 : table[state * width + column]!;
      const first = firsts[state]!;
      if (first < best) best = first;
    }
    return best;
  }

  /** Sets `marks[id]` to `mark` for the id of every word in `text`. */
  mark(text: string, marks: Uint32Array, mark: number): void {
    let state = 0;
    for (let i = 0; i < text.length; i++) {
      state = this.step(state, text.charCodeAt(i));
      const ids = this.ids[state]!;
      for (let k = 0; k < ids.length; k++) marks[ids[k]!] = mark;
    }
  }
}

const DICTIONARY_KEYS: readonly string[] = [...AISLE_DICTIONARY.keys()];
const DICTIONARY_AISLES: readonly string[] = [...AISLE_DICTIONARY.values()];
const keyFinder = new WordFinder(DICTIONARY_KEYS.map((key, index) => [key, index] as const));

/**
 * The words a rule's pattern must contain: the literal start of each
 * alternative of its first group (or of the whole pattern), up to the first
 * escape, class, group or quantifier; a letter a quantifier makes optional is
 * left off. An empty start means the rule has no such word.
 */
export function ruleAnchors(source: string): string[] | undefined {
  const body = source.startsWith("\\b") ? source.slice(2) : source;
  let alternatives: string[] = [body];
  if (body.startsWith("(")) {
    alternatives = [];
    let depth = 0;
    let start = 1;
    for (let i = 0; i < body.length; i++) {
      const char = body[i];
      if (char === "\\") i++;
      else if (char === "(") depth++;
      else if (char === ")" && --depth === 0) {
        alternatives.push(body.slice(start, i));
        break;
      } else if (char === "|" && depth === 1) {
        alternatives.push(body.slice(start, i));
        start = i + 1;
      }
    }
  }
  const anchors: string[] = [];
  for (const alternative of alternatives) {
    let end = 0;
    while (end < alternative.length && !"\\[](){}|?*+".includes(alternative[end]!)) end++;
    const quantified = end < alternative.length && "?*{".includes(alternative[end]!);
    const anchor = alternative.slice(0, quantified ? end - 1 : end).toLowerCase();
    if (anchor === "") return undefined;
    anchors.push(anchor);
  }
  return anchors;
}

// Rules without a required word are tried for every name.
const alwaysTried: number[] = [];
const anchorWords: (readonly [string, number])[] = [];
ORDERED_RULES.forEach((rule, index) => {
  const anchors = ruleAnchors(rule.source);
  if (anchors === undefined) alwaysTried.push(index);
  else for (const anchor of anchors) anchorWords.push([anchor, index]);
});
const anchorFinder = new WordFinder(anchorWords);

// ---------------------------------------------------------------- categorising

// Rules found worth trying hold the number of the call that found them, so
// the marks need no clearing; the page's main thread is the only caller.
const candidates = new Uint32Array(ORDERED_RULES.length);
let call = 0;

/**
 * The aisle of a name given as `lowerCasedName` and `normalizeLowerCased` give
 * it, for a caller that has both already; a blank name is "Miscellaneous".
 */
export function categorizeForms(lower: string, normal: string): string {
  if (lower === "") return MISCELLANEOUS;
  const exact = AISLE_DICTIONARY.get(lower) ?? AISLE_DICTIONARY.get(normal);
  if (exact !== undefined) return exact;

  const firstKey = keyFinder.first(normal, keyFinder.first(lower, NO_WORD));
  if (firstKey !== NO_WORD) return DICTIONARY_AISLES[firstKey]!;

  call = call === 0xffffffff ? 1 : call + 1;
  if (call === 1) candidates.fill(0);
  for (const index of alwaysTried) candidates[index] = call;
  anchorFinder.mark(lower, candidates, call);
  anchorFinder.mark(normal, candidates, call);
  for (let index = 0; index < ORDERED_RULES.length; index++) {
    if (candidates[index] !== call) continue;
    const { pattern: rulePattern, aisle } = ORDERED_RULES[index]!;
    if (rulePattern.test(lower) || rulePattern.test(normal)) return aisle;
  }
  return MISCELLANEOUS;
}

/** The grocery aisle of an ingredient name; a blank or missing name is "Miscellaneous". */
export function categorizeIngredient(name: string | null | undefined): string {
  if (name == null) return MISCELLANEOUS;
  const lower = lowerCasedName(name);
  return categorizeForms(lower, normalizeLowerCased(lower));
}
