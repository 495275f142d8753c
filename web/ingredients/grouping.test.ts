import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { DEFAULT_SIMILARITY_THRESHOLD } from "./normalize.ts";
import { groupSimilarItems, isSameIngredient, nameWords, productWords, sameProduct, singularWord } from "./grouping.ts";
import { SYNONYMS } from "./grouping-synonyms.ts";
import { MODIFIER_WORDS, PRODUCT_WORDS } from "./grouping-words.ts";

// Property runs are CPU-bound; give them room on a busy machine.
const PROPERTY_TIMEOUT_MS = 30_000;

describe("isSameIngredient", () => {
  // Pairs a cook meets on one list; true where one purchase covers both lines.
  test.each([
    // Modifiers: grade, colour of a variety, size, freshness, cut, preparation, packs.
    ["olive oil", "extra virgin olive oil", true],
    ["onion", "red onion", true],
    ["Onions", "yellow onion, finely chopped", true],
    ["garlic", "garlic clove", true],
    ["garlic", "head of garlic", true],
    ["Garlic, crushed", "garlic", true],
    ["eggs", "large eggs, beaten", true],
    ["butter", "unsalted butter, softened", true],
    ["butter", "salted butter", true],
    ["chicken breast", "boneless skinless chicken breasts", true],
    ["whole chicken", "chicken", true],
    ["flour", "all-purpose flour", true],
    ["sugar", "granulated sugar", true],
    ["bell pepper", "red bell peppers", true],
    ["black pepper", "freshly ground black pepper", true],
    ["cinnamon", "ground cinnamon", true],
    ["basil", "fresh basil leaves", true],
    ["cheddar", "shredded cheddar cheese", true],
    ["lemon", "lemons, juiced", true],
    ["lemon zest", "zest of 1 lemon", true],
    ["2 lemons", "Lemons", true],
    ["ground beef", "lean ground beef", true],
    ["coconut milk", "1 can coconut milk", true],
    ["water", "warm water", true],
    ["flour", "all purpose flour, plus more for dusting", true],
    ["garlic cloves", "garlic cloves, peeled and smashed", true],
    ["celery", "celery ribs, sliced", true],
    ["cheddar", "sharp cheddar cheese", true],
    ["soy sauce", "low sodium soy sauce", true],
    ["parsley", "fresh flat-leaf parsley", true],
    ["lemon juice", "freshly squeezed lemon juice", true],
    // Misspellings, plurals, accents and run-together words.
    ["tomatoe", "tomatoes", true],
    ["chilli", "chilies", true],
    ["parmigiano", "parmigiana", true],
    ["crème fraîche", "creme fraiche", true],
    ["bread crumbs", "breadcrumbs", true],
    ["jalapeño peppers", "Jalapeno pepper", true],
    // A product or part of its own.
    ["egg", "eggplant", false],
    ["eggs", "egg yolks", false],
    ["eggs", "egg whites", false],
    ["salt", "salted butter", false],
    ["salt", "sea salt", false],
    ["beef", "beef stock", false],
    ["ground beef", "beef stock", false],
    ["beef", "ground beef", false],
    ["chicken", "chicken breast", false],
    ["whole chicken", "chicken thighs", false],
    ["chicken", "chicken broth", false],
    ["flour", "almond flour", false],
    ["sugar", "brown sugar", false],
    ["milk", "coconut milk", false],
    ["lemon", "lemon zest", false],
    ["lemon", "lemon juice", false],
    ["garlic", "garlic powder", false],
    ["tomatoes", "crushed tomatoes", false],
    ["tomatoes", "diced tomatoes", false],
    ["tomatoes", "canned tomatoes", false],
    ["tomato", "tomato paste", false],
    ["tomato", "cherry tomatoes", false],
    ["onion", "green onions", false],
    ["onion", "spring onion", false],
    ["onion", "onion powder", false],
    ["pepper", "red pepper", false],
    ["potato", "sweet potato", false],
    ["ginger", "ground ginger", false],
    ["oregano", "dried oregano", false],
    ["olive", "olive oil", false],
    ["butter", "peanut butter", false],
    ["rice", "brown rice", false],
    ["lime", "lime leaves", false],
    ["salt", "salt and pepper", false],
    ["butter", "butter or margarine", false],
    // Close spellings of two different words.
    ["mustard", "custard", false],
    ["tomato paste", "tomato pasta", false],
    ["peas", "pears", false],
  ])("%j and %j: %s", (a, b, expected) => {
    expect(isSameIngredient(a, b)).toBe(expected);
    expect(isSameIngredient(b, a)).toBe(expected);
  });

  // One purchase or two, aisle by aisle: other names of one product, varieties,
  // shelf forms, packs and misspellings.
  test.each([
    // Produce: regional names join, named varieties part, a plain name joins a variety.
    ["rocket", "arugula", true],
    ["baby rocket leaves", "arugula", true],
    ["beetroot", "beets", true],
    ["cooked beetroot", "beet", true],
    ["capsicum", "bell pepper", true],
    ["red capsicum", "red bell pepper", true],
    ["red capsicum", "green bell pepper", false],
    ["courgettes", "zucchini", true],
    ["aubergine", "eggplant", true],
    ["fresh coriander", "cilantro", true],
    ["coriander leaves", "cilantro", true],
    ["spring onions", "scallions", true],
    ["green onions, sliced", "scallion", true],
    ["mangetout", "snow peas", true],
    ["sweetcorn", "corn kernels", true],
    ["pak choi", "bok choy", true],
    ["lemon grass", "lemongrass stalks", true],
    ["celery root", "celeriac", true],
    ["red onion", "white onions", false],
    ["1 red onion", "onion", true],
    ["yellow onion", "sweet onion", false],
    ["red onion", "red onions, diced", true],
    ["red potatoes", "Yukon Gold potatoes", false],
    ["potatoes", "russet potatoes", true],
    ["baby potatoes", "new potatoes", true],
    ["lacinato kale", "curly kale", false],
    ["cavolo nero", "tuscan kale", true],
    ["kale", "curly kale", true],
    ["savoy cabbage", "red cabbage", false],
    ["cabbage", "green cabbage", true],
    ["granny smith apples", "honeycrisp apples", false],
    ["apples", "Granny Smith apple", true],
    ["roma tomatoes", "cherry tomatoes", false],
    ["plum tomatoes", "tomatoes", true],
    ["English cucumber", "Persian cucumbers", false],
    ["cucumber", "english cucumber", true],
    ["shiitake mushrooms", "cremini mushrooms", false],
    ["chestnut mushrooms", "cremini mushrooms", true],
    ["mushrooms", "button mushrooms", true],
    ["portabella mushrooms", "portobello mushroom", true],
    ["meyer lemons", "lemons", true],
    ["limes", "lemons", false],
    ["blood oranges", "navel oranges", false],
    ["carrot", "carrots, peeled and grated", true],
    ["carrots", "parsnips", false],
    ["leek", "leeks, white and light green parts only", true],
    ["shallots", "onions", false],
    ["garlic", "black garlic", false],
    ["granulated garlic", "garlic cloves", false],
    ["garlic cloves", "cloves", false],
    ["butternut squash", "butternut", true],
    ["butternut squash", "acorn squash", false],
    ["pumpkin", "pumpkin seeds", false],
    ["avocado", "avocados, pitted", true],
    ["cherries", "cherry tomatoes", false],
    ["peas", "chickpeas", false],
    ["snow peas", "sugar snap peas", false],
    ["frozen peas", "peas", false],
    ["frozen peas", "bag of frozen peas", true],
    ["baby spinach", "spinach", true],
    ["frozen spinach", "spinach", false],
    ["strawberries", "frozen strawberries", false],
    ["kiwifruit", "kiwis", true],
    ["mixed greens", "mesclun", true],
    ["romaine lettuce", "iceberg lettuce", false],
    ["cos lettuce", "romaine", true],
    // Herbs and spices: fresh and dried apart, ground and whole apart, powders their own jar.
    ["cinammon", "cinnamon", true],
    ["ground cinnamon", "cinnamon sticks", false],
    ["ground cumin", "cumin seeds", false],
    ["cumin powder", "ground cumin", true],
    ["whole cumin", "cumin seeds", true],
    ["jeera", "cumin seeds", true],
    ["ground coriander", "coriander seeds", false],
    ["coriander powder", "ground coriander", true],
    ["ground coriander", "cilantro", false],
    ["dried basil", "fresh basil", false],
    ["dried thyme", "thyme sprigs", false],
    ["fresh thyme", "thyme sprigs", true],
    ["thai basil", "holy basil", false],
    ["curly parsley", "flat-leaf parsley", false],
    ["italian parsley", "flat leaf parsley", true],
    ["tumeric", "ground turmeric", true],
    ["turmeric powder", "turmeric", true],
    ["ground nutmeg", "whole nutmeg", false],
    ["nutmeg", "ground nutmeg", true],
    ["ground ginger", "fresh ginger", false],
    ["ginger powder", "ground ginger", true],
    ["smoked paprika", "sweet paprika", false],
    ["paprika", "smoked paprika", true],
    ["pimentón", "smoked paprika", true],
    ["crushed red pepper", "red pepper flakes", true],
    ["chili flakes", "red pepper flakes", true],
    ["chili powder", "chilli powder", true],
    ["chili powder", "chili flakes", false],
    ["cayenne pepper", "cayenne", true],
    ["kalonji", "nigella seeds", true],
    ["bay leaves", "dried bay leaves", true],
    ["fresh bay leaves", "bay leaves", false],
    ["black peppercorns", "whole peppercorns", true],
    ["black pepper", "black peppercorns", false],
    ["black pepper", "white pepper", false],
    ["sea salt", "flaky sea salt", false],
    ["maldon salt", "flaky sea salt", true],
    ["table salt", "salt", true],
    ["kosher salt", "salt", false],
    ["garam masala", "curry powder", false],
    ["dry mustard", "mustard powder", true],
    ["vanilla essence", "pure vanilla extract", true],
    ["vanilla extract", "vanilla bean", false],
    ["Chinese five spice", "five-spice powder", true],
    ["cloves", "ground cloves", true],
    // Dairy and eggs.
    ["double cream", "heavy cream", true],
    ["whipping cream", "heavy whipping cream", true],
    ["single cream", "double cream", false],
    ["heavy cream", "sour cream", false],
    ["soured cream", "sour cream", true],
    ["half and half", "half-and-half", true],
    ["greek yoghurt", "Greek yogurt", true],
    ["plain yogurt", "greek yogurt", true],
    ["yoghurt", "frozen yogurt", false],
    ["parmigiano reggiano", "grated parmesan", true],
    ["parmesan", "pecorino romano", false],
    ["parmesan cheese", "parmesean", true],
    ["gruyère", "gruyere cheese", true],
    ["emmental", "swiss cheese", true],
    ["mozzarella", "fresh mozzarella", false],
    ["shredded mozzarella", "mozzarella cheese", true],
    ["goat's cheese", "goat cheese", true],
    ["feta", "feta cheese, crumbled", true],
    ["cheddar", "white cheddar", true],
    ["cream cheese", "cheese", false],
    ["ricotta", "ricotta cheese", true],
    ["whole milk", "milk", true],
    ["whole milk", "skim milk", false],
    ["milk", "buttermilk", false],
    ["milk", "almond milk", false],
    ["butter", "clarified butter", false],
    ["ghee", "clarified butter", true],
    ["butter", "margarine", false],
    ["eggs", "free-range eggs", true],
    ["egg yolks", "egg whites", false],
    ["condensed milk", "sweetened condensed milk", true],
    ["evaporated milk", "condensed milk", false],
    // Meat and fish.
    ["prawns", "shrimp", true],
    ["king prawns", "large shrimp, peeled and deveined", true],
    ["beef mince", "ground beef", true],
    ["minced pork", "ground pork", true],
    ["ground pork", "ground beef", false],
    ["minced beef", "beef", false],
    ["chicken thighs", "boneless skinless chicken thighs", true],
    ["chicken thighs", "chicken drumsticks", false],
    ["chicken breast fillets", "chicken breasts", true],
    ["salmon fillets", "salmon", true],
    ["salmon", "smoked salmon", false],
    ["cod fillets", "cod", true],
    ["cod", "salt cod", false],
    ["streaky bacon", "bacon", true],
    ["bacon", "pancetta", false],
    ["parma ham", "prosciutto", true],
    ["ham", "prosciutto", false],
    ["calamari", "squid", true],
    ["crabmeat", "lump crab meat", true],
    ["anchovies", "anchovy fillets", true],
    ["tuna steaks", "canned tuna", false],
    ["chorizo", "chorizo sausage", true],
    ["italian sausage", "chorizo", false],
    ["pork shoulder", "pork butt", true],
    ["pork shoulder", "pork belly", false],
    ["lamb chops", "lamb shoulder", false],
    ["chicken stock", "chicken broth", true],
    ["chicken stock", "vegetable stock", false],
    ["beef stock", "stock cubes", false],
    // Pantry and baking.
    ["confectioners' sugar", "powdered sugar", true],
    ["icing sugar", "powdered sugar", true],
    ["caster sugar", "superfine sugar", true],
    ["caster sugar", "icing sugar", false],
    ["white sugar", "granulated sugar", true],
    ["light brown sugar", "dark brown sugar", false],
    ["brown sugar", "packed light brown sugar", true],
    ["brown sugar", "sugar", false],
    ["demerara sugar", "turbinado sugar", true],
    ["plain flour", "all-purpose flour", true],
    ["self-raising flour", "self-rising flour", true],
    ["self-raising flour", "plain flour", false],
    ["bread flour", "strong white flour", true],
    ["wholemeal flour", "whole wheat flour", true],
    ["cornflour", "cornstarch", true],
    ["cornmeal", "cornstarch", false],
    ["bicarbonate of soda", "baking soda", true],
    ["baking soda", "baking powder", false],
    ["cocoa", "unsweetened cocoa powder", true],
    ["cocoa powder", "hot chocolate mix", false],
    ["dark chocolate", "milk chocolate", false],
    ["chocolate", "dark chocolate, chopped", true],
    ["semisweet chocolate chips", "chocolate chips", true],
    ["molasses", "blackstrap molasses", true],
    ["treacle", "molasses", true],
    ["golden syrup", "maple syrup", false],
    ["ground almonds", "almond flour", true],
    ["almond flour", "almonds", false],
    ["slivered almonds", "almonds", true],
    ["pine nuts", "pignoli", true],
    ["walnut halves", "walnuts, chopped", true],
    ["walnuts", "pecans", false],
    ["rolled oats", "old-fashioned oats", true],
    ["rolled oats", "steel-cut oats", false],
    ["tahini", "tahini paste", true],
    ["tahini", "sesame seeds", false],
    ["shredded coconut", "desiccated coconut", true],
    ["coconut", "shredded coconut", false],
    ["gelatine", "powdered gelatin", true],
    ["active dry yeast", "instant yeast", false],
    ["yeast", "active dry yeast", true],
    ["panko", "panko breadcrumbs", true],
    ["breadcrumbs", "panko breadcrumbs", true],
    ["raisins", "golden raisins", false],
    ["sultanas", "golden raisins", true],
    // Canned and jarred: a tin is a can, a jar a jar.
    ["garbanzo beans", "chickpeas", true],
    ["canned chickpeas", "chickpeas, drained and rinsed", true],
    ["dried chickpeas", "canned chickpeas", false],
    ["canned black-eyed peas", "black-eyed peas (1 can)", true],
    ["tinned tomatoes", "canned tomatoes", true],
    ["2 cans tomatoes", "canned tomatoes", true],
    ["chopped tomatoes (1 tin)", "tinned tomatoes", true],
    ["canned crushed tomatoes", "crushed tomatoes", true],
    ["crushed tomatoes", "diced tomatoes", false],
    ["tomato paste", "tomato sauce", false],
    ["passata", "tomato passata", true],
    ["tomato paste", "double concentrated tomato paste", true],
    ["kidney beans", "red kidney beans", true],
    ["black beans", "kidney beans", false],
    ["cannellini beans", "white kidney beans", true],
    ["canned corn", "corn on the cob", false],
    ["jarred roasted red peppers", "roasted red peppers", true],
    ["roasted red peppers", "red bell peppers", false],
    ["kalamata olives", "black olives", false],
    ["green olives", "black olives", false],
    ["olives", "kalamata olives", true],
    ["capers", "capers in brine, drained", true],
    ["coconut milk", "coconut cream", false],
    ["light coconut milk", "coconut milk", true],
    ["pumpkin puree", "canned pumpkin", true],
    ["chipotles in adobo", "chipotle peppers in adobo sauce", true],
    // Condiments, sauces, oils and vinegars.
    ["worchestershire sauce", "Worcestershire sauce", true],
    ["worcester sauce", "worcestershire", true],
    ["mayonaise", "mayonnaise", true],
    ["mayo", "mayonnaise", true],
    ["ketchup", "catsup", true],
    ["soy sauce", "soya sauce", true],
    ["light soy sauce", "dark soy sauce", false],
    ["soy sauce", "tamari", false],
    ["fish sauce", "nam pla", true],
    ["oyster sauce", "fish sauce", false],
    ["dijon", "dijon mustard", true],
    ["dijon mustard", "wholegrain mustard", false],
    ["mustard", "dijon mustard", true],
    ["mustard", "mustard seeds", false],
    ["sriracha", "hot sauce", false],
    ["sweet chili sauce", "hot sauce", false],
    ["korean chili paste", "gochujang", true],
    ["gochujang", "gochugaru", false],
    ["miso paste", "white miso", true],
    ["white miso", "red miso", false],
    ["extra-virgin olive oil", "EVOO", true],
    ["olive oil", "vegetable oil", false],
    ["rapeseed oil", "canola oil", true],
    ["sesame oil", "toasted sesame oil", true],
    ["sesame oil", "sesame seeds", false],
    ["rice wine vinegar", "rice vinegar", true],
    ["rice vinegar", "mirin", false],
    ["cider vinegar", "apple cider vinegar", true],
    ["balsamic", "balsamic vinegar", true],
    ["red wine vinegar", "red wine", false],
    ["peanut butter", "crunchy peanut butter", true],
    ["creamy peanut butter", "crunchy peanut butter", false],
    ["honey", "runny honey", true],
    ["harissa", "harissa paste", true],
    // Grains, pasta and bread.
    ["basmati rice", "jasmine rice", false],
    ["rice", "basmati rice", true],
    ["white rice", "long grain white rice", true],
    ["rice", "brown rice", false],
    ["arborio rice", "risotto rice", true],
    ["rice", "rice noodles", false],
    ["rice noodles", "rice vermicelli", true],
    ["pitta bread", "pita", true],
    ["naan bread", "naan", true],
    ["bulgar wheat", "bulgur", true],
    ["couscous", "quinoa", false],
    ["spaghetti", "spagetti", true],
    ["spaghetti", "linguine", false],
    ["fettucine", "fettuccine", true],
    ["penne pasta", "penne", true],
    ["pasta", "penne", false],
    ["lasagne sheets", "lasagna noodles", true],
    ["flour tortillas", "corn tortillas", false],
    ["tortillas", "flour tortillas", true],
    ["tortillas", "tortilla chips", false],
    ["sourdough", "sourdough bread", true],
    ["bread", "sourdough", false],
    ["bread", "white bread", true],
    ["bread", "breadcrumbs", false],
    ["hamburger buns", "burger buns", true],
    ["baguette", "french bread", true],
    // Drinks for cooking.
    ["dry white wine", "white wine", true],
    ["white wine", "red wine", false],
    ["dry sherry", "sherry", true],
    ["sherry", "sherry vinegar", false],
    ["shaoxing wine", "Chinese cooking wine", true],
    ["mirin", "sake", false],
    ["soda water", "club soda", true],
    ["brewed coffee", "strong coffee", true],
    ["coffee", "espresso", false],
    ["beer", "stout", false],
    ["lager", "beer", true],
    ["dark rum", "white rum", false],
    ["orange juice", "freshly squeezed orange juice", true],
    ["orange juice", "orange zest", false],
    ["cognac", "brandy", true],
    // Frozen.
    ["filo pastry", "phyllo dough", true],
    ["frozen puff pastry", "puff pastry", true],
    ["puff pastry", "shortcrust pastry", false],
    ["pie crust", "refrigerated pie crust", true],
    ["frozen edamame", "edamame", true],
    ["ice cream", "vanilla ice cream", false],
    ["frozen mixed vegetables", "mixed vegetables", true],
    ["hash browns", "hashbrowns", true],
    // A name that means another product only when it stands alone.
    ["pepper", "freshly ground black pepper", true],
    ["peppers", "bell peppers", true],
    ["red pepper", "red bell pepper", true],
    ["green pepper", "red pepper", false],
    ["red pepper", "red pepper flakes", false],
    ["vanilla", "vanilla extract", true],
    ["vanilla", "vanilla ice cream", false],
    // Cuts, kinds and forms a shop sells under one name.
    ["steak", "sirloin steak", true],
    ["ribeye", "sirloin steak", false],
    ["salmon steaks", "salmon fillets", true],
    ["firm tofu", "silken tofu", false],
    ["tofu", "extra-firm tofu", true],
    ["medjool dates", "dates", true],
    ["dill pickles", "pickles", true],
    ["ice cubes", "ice", true],
    ["nori sheets", "nori", true],
    ["fresh ginger root", "ginger", true],
    ["turmeric root", "ground turmeric", false],
    ["mixed berries", "berries", true],
    ["frozen berries", "berries", false],
    ["anchovy paste", "anchovies", false],
    ["celery seed", "celery", false],
    ["napa cabbage", "cabbage", false],
    ["white sesame seeds", "black sesame seeds", false],
    ["pepitas", "pumpkin seeds", true],
    ["lox", "smoked salmon", true],
    ["powdered milk", "milk powder", true],
    // Spellings with and without hyphens, regional names of one variety, and packing notes.
    ["ras el hanout", "ras-el-hanout", true],
    ["semisweet chocolate", "semi-sweet chocolate", true],
    ["sun-dried tomatoes", "sundried tomatoes in oil", true],
    ["purple onion", "red onion", true],
    ["bird's eye chillies", "thai chilies", true],
    ["skimmed milk", "skim milk", true],
    ["soya milk", "soy milk", true],
    ["chicken stock cube", "chicken bouillon cube", true],
    ["chicken stock cube", "beef stock cube", false],
    ["drumsticks", "chicken drumsticks", true],
    ["almond essence", "almond extract", true],
    ["almond extract", "vanilla extract", false],
    ["apricot preserves", "apricot jam", true],
    ["marmalade", "orange marmalade", true],
    ["carrot sticks", "carrots", true],
    ["cinnamon sticks", "cinnamon", false],
    ["red beets", "golden beets", false],
    ["green cardamom", "black cardamom", false],
    ["fresh turmeric", "turmeric root", true],
    ["turmeric", "fresh turmeric", false],
    ["yellow split peas", "split peas", true],
    ["potato gnocchi", "gnocchi", true],
    ["light mayonnaise", "mayonnaise", true],
    ["distilled white vinegar", "white vinegar", true],
    // Misspellings of long words; short near words stay apart.
    ["brocoli", "broccoli", true],
    ["zuchini", "zucchini", true],
    ["parsely", "parsley", true],
    ["rosemarry", "rosemary", true],
    ["avacado", "avocado", true],
    ["mozarella", "mozzarella", true],
    ["siracha", "sriracha", true],
    ["expresso", "espresso", true],
    ["cilantor", "cilantro", true],
    ["asparagas", "asparagus", true],
    ["balsamic vinager", "balsamic vinegar", true],
    ["mayonaisse", "mayonnaise", true],
    ["cauliflour", "cauliflower", true],
    ["wholemeal bread", "whole wheat bread", true],
    ["crisps", "potato chips", true],
    ["apple crisp", "potato chips", false],
    ["dashi", "dash of salt", false],
    ["corned beef", "beef", false],
    ["baby corn", "corn", false],
    ["onion rings", "onions", false],
    ["dates", "dates, pitted", true],
    ["masala", "marsala", false],
    ["pear", "peas", false],
    ["lime", "lima beans", false],
    ["capers", "caper berries", false],
  ])("%j and %j: %s", (a, b, expected) => {
    expect(isSameIngredient(a, b)).toBe(expected);
    expect(isSameIngredient(b, a)).toBe(expected);
  });

  test("a name in another script is itself, not every other such name", () => {
    expect(isSameIngredient("大蒜", "鸡蛋")).toBe(false);
    expect(isSameIngredient("大蒜", " 大蒜 ")).toBe(true);
  });

  test("the threshold decides near matches of words no table knows", () => {
    // One edit in nine letters: similarity 0.889.
    expect(isSameIngredient("tamarillo", "tamarilla", 0.88)).toBe(true);
    expect(isSameIngredient("tamarillo", "tamarilla", 0.89)).toBe(false);
  });

  // Names made of words no table knows, so only the rule's shape is tried.
  test("modifiers never part a name from itself, and a product word always does", () => {
    const name = fc.array(fc.constantFrom("kumquat", "salsify", "lovage", "sorrel", "yuzu"), { minLength: 1, maxLength: 3 }).map((w) => w.join(" "));
    const modifier = fc.constantFrom("chopped", "large", "fresh", "organic", "peeled", "2 cups", "(optional)", ", to taste");
    const product = fc.constantFrom("stock", "paste", "powder", "juice", "oil", "yolk", "thigh");
    fc.assert(
      fc.property(name, modifier, product, (base, extra, other) => {
        expect(isSameIngredient(base, `${extra} ${base}`)).toBe(true);
        expect(isSameIngredient(`${base} ${extra}`, base)).toBe(true);
        expect(isSameIngredient(base, `${base} ${other}`)).toBe(false);
        expect(isSameIngredient(`${extra} ${base}`, `${base} ${other}`)).toBe(false);
      }),
      { numRuns: 200 },
    );
  }, PROPERTY_TIMEOUT_MS);
});

describe("the synonym table", () => {
  test("every other name reads as its product and names no other product", () => {
    const productOf = new Map<string, string>();
    const clashes: string[] = [];
    const strays: string[] = [];
    for (const [name, others] of SYNONYMS) {
      for (const other of others) {
        const key = nameWords(other).join(" ");
        const before = productOf.get(key);
        if (before !== undefined && before !== name) clashes.push(`${other}: ${before} / ${name}`);
        productOf.set(key, name);
        if (!isSameIngredient(name, other)) strays.push(`${other} -> ${name}`);
      }
    }
    expect(clashes).toEqual([]);
    expect(strays).toEqual([]);
  });
});

describe("the word tables", () => {
  test("no word is both a modifier and a product", () => {
    expect([...PRODUCT_WORDS].filter((word) => MODIFIER_WORDS.has(word))).toEqual([]);
  });

  test("table words are written as the names' words are read", () => {
    for (const word of [...PRODUCT_WORDS, ...MODIFIER_WORDS]) expect(nameWords(word), word).toEqual([word]);
  });
});

describe("name words", () => {
  test.each([
    ["tomatoes", "tomato"],
    ["berries", "berry"],
    ["peaches", "peach"],
    ["olives", "olive"],
    ["leaves", "leaf"],
    ["slices", "slice"],
    ["glass", "glass"],
    ["hummus", "hummus"],
    ["asparagus", "asparagus"],
    ["molasses", "molasses"],
    ["peas", "pea"],
  ])("%s reads as %s", (plural, singular) => {
    expect(singularWord(plural)).toBe(singular);
  });

  test("amounts, notes in parentheses and punctuation are left out", () => {
    expect(nameWords("2 (14-oz.) Cans Crushed Tomatoes, drained; 1-inch")).toEqual(["can", "crushed", "tomato", "drained"]);
    expect(nameWords("Za'atar — Crème Fraîche")).toEqual(["zaatar", "creme", "fraiche"]);
  });
});

describe("groupSimilarItems", () => {
  const items = (...names: string[]) => names.map((item) => ({ item }));
  const grouped = (names: string[], threshold?: number) =>
    Object.fromEntries(
      [...groupSimilarItems(items(...names), threshold)].map(([key, group]) => [key, group.map((entry) => entry.item)]),
    );

  test.each([
    ["a graded name joins the plain one", ["Olive oil", "extra virgin olive oil"], { "oil olive": ["Olive oil", "extra virgin olive oil"] }],
    ["salt, sea salt and salted butter stay apart", ["Salt", "Sea salt", "salted butter"], { salt: ["Salt"], "salt sea": ["Sea salt"], "butter salted": ["salted butter"] }],
    ["eggs and eggplant stay apart", ["Eggs", "egg", "eggplant"], { egg: ["Eggs", "egg"], eggplant: ["eggplant"] }],
    ["a coloured onion joins onions", ["Onions", "Red onion"], { onion: ["Onions", "Red onion"] }],
    ["groups keep the order of creation", ["sugar", "flour", "Sugar"], { sugar: ["sugar", "Sugar"], flour: ["flour"] }],
    ["a name joins its own product, not a part of it", ["milk", "oat", "oat milk"], { milk: ["milk"], oat: ["oat"], "milk oat": ["oat milk"] }],
    ["the key is the first item's normal form", ["sea salt", "Sea Salt, to taste"], { "salt sea": ["sea salt", "Sea Salt, to taste"] }],
    [
      "names of one normal form that are different products get keys of their own",
      ["Tomatoes", "Crushed tomatoes", "canned tomatoes", "tomato"],
      { tomato: ["Tomatoes", "tomato"], "tomato|crushed tomato": ["Crushed tomatoes"], "tomato|canned tomato": ["canned tomatoes"] },
    ],
    [
      "a plain name joins a group of one variety, and a second variety opens its own",
      ["Onion", "red onion", "white onion", "onions", "Red Onions"],
      { onion: ["Onion", "red onion", "onions", "Red Onions"], "onion white": ["white onion"] },
    ],
    [
      "a group takes the variety of its first item that names one",
      ["black olives", "olives", "green olives", "Olives"],
      { "black olif": ["black olives", "olives", "Olives"], "green olif": ["green olives"] },
    ],
    [
      "other names of one product meet under the first one's key",
      ["rocket", "arugula", "Beetroot", "beets", "garbanzo beans", "canned chickpeas"],
      { rocket: ["rocket", "arugula"], beetroot: ["Beetroot", "beets"], "bean garbanzo": ["garbanzo beans", "canned chickpeas"] },
    ],
    ["names in other scripts are apart", ["大蒜", "鸡蛋", "大蒜"], { "": ["大蒜", "大蒜"], "|鸡蛋": ["鸡蛋"] }],
    ["nothing in, nothing out", [], {}],
  ])("%s", (_rule, names, expected) => {
    const result = grouped(names);
    expect(result).toEqual(expected);
    expect(Object.keys(result)).toEqual(Object.keys(expected));
  });

  test("the threshold is passed to the similarity test", () => {
    expect(grouped(["tamarillo", "tamarilla"])).toEqual({ tamarillo: ["tamarillo", "tamarilla"] });
    expect(grouped(["tamarillo", "tamarilla"], 0.95)).toEqual({ tamarillo: ["tamarillo"], tamarilla: ["tamarilla"] });
  });

  // Grouping keeps what an earlier call worked out: a call that meets the same
  // names in the same order at first must still end as a fresh call would.
  test("a call after another groups as a call on its own", () => {
    const vocabulary = ["milk", "oat milk", "Tomatoes", "crushed tomatoes", "tomato", "Eggs", "eggplant", "salt", "2 salt", "fresh", "parmigiano", "parmigiana", "大蒜", "鸡蛋"];
    const names = fc.array(fc.constantFrom(...vocabulary), { maxLength: 12 });
    fc.assert(
      fc.property(names, names, fc.constantFrom(0.85, 0.95), (before, after, threshold) => {
        grouped([]);
        const alone = grouped(after, threshold);
        grouped(before, threshold);
        const following = grouped(after, threshold);
        expect(following).toEqual(alone);
        expect(Object.keys(following)).toEqual(Object.keys(alone));
      }),
    );
  });

  test("items come back as given, with their other fields", () => {
    const rows = [
      { id: "a", item: "Onions", normalizedItem: "stale" },
      { id: "b", item: "onion, chopped", normalizedItem: "garlic" },
    ];
    const groups = groupSimilarItems(rows);
    expect([...groups.keys()]).toEqual(["onion"]);
    expect(groups.get("onion")![0]).toBe(rows[0]);
    expect(groups.get("onion")![1]).toBe(rows[1]);
  });
});

test(
  "every item joins the first group, in the order they were made, whose first name and variety it matches: the same groups as comparing with every group",
  () => {
    // Few words, alike at the start and misspelt, so names meet many near matches.
    const word = fc.constantFrom("tomato", "tomatoe", "tomatos", "potato", "pasta", "paste", "basil", "bassil", "cream", "ice", "icecream", "sour", "red", "white", "onion", "onions", "oinon");
    const name = fc.array(word, { minLength: 1, maxLength: 3 }).map((words) => words.join(" "));
    fc.assert(
      fc.property(fc.array(name, { maxLength: 40 }), (names) => {
        // Each group compared by its first item's words and the variety it has taken so far.
        const expected: { first: ReturnType<typeof productWords>; variety: string; items: string[] }[] = [];
        for (const item of names) {
          const words = productWords(item);
          const group = expected.find((g) => sameProduct(words, { ...g.first, variety: g.variety }, DEFAULT_SIMILARITY_THRESHOLD));
          if (group === undefined) expected.push({ first: words, variety: words.variety, items: [item] });
          else {
            group.items.push(item);
            if (group.variety === "") group.variety = words.variety;
          }
        }
        const groups = [...groupSimilarItems(names.map((item) => ({ item }))).values()].map((group) => group.map((entry) => entry.item));
        expect(groups).toEqual(expected.map((group) => group.items));
      }),
      { numRuns: 500 },
    );
  },
  PROPERTY_TIMEOUT_MS,
);
