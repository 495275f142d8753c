// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { escapeHtml, printDocument, printRecipe, recipeToText, type PrintableRecipe } from "./print-recipe.ts";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const recipe = (extra: Partial<PrintableRecipe>): PrintableRecipe => ({
  title: "Soup",
  prepTime: null,
  cookTime: null,
  totalTime: null,
  servings: null,
  images: [],
  ingredients: [],
  method: "",
  tags: [],
  url: null,
  ...extra,
});
const line = (item: string) => ({ item, id: item as never });
const picture = (image: string) => ({ image, id: image as never, sortOrder: 0 });
const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");

test.each([
  ["ampersand first, so entities are not escaped twice", "&lt;", "&amp;lt;"],
  ["angle brackets", "<b>", "&lt;b&gt;"],
  ["double quotes", 'say "hi"', "say &quot;hi&quot;"],
  ["single quotes stay", "it's", "it's"],
  ["all together", `<a href="x">&</a>`, "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"],
  ["plain text unchanged", "2 cups flour", "2 cups flour"],
])("escapeHtml: %s", (_rule, text, escaped) => {
  expect(escapeHtml(text)).toBe(escaped);
});

describe("text", () => {
  test("a recipe with only a title", () => {
    expect(recipeToText(recipe({}))).toBe("Soup\n\nIngredients:\n\nMethod:\n");
  });

  test("times, lines, one line per method block and the source", () => {
    const text = recipeToText(
      recipe({
        prepTime: "10 mins",
        servings: "4",
        ingredients: [line("2 <eggs> & milk"), line("1 cup flour")],
        method:
          "<h2>Boil</h2><p>Mix flour.</p><p>Bake 20 minutes.<br>Cool.</p><ul><li><p>then <strong>serve</strong></p></li><li>eat</li></ul><p></p><pre><code>a\nb</code></pre><blockquote><p>enjoy</p></blockquote>",
        url: "https://example.com/soup",
      }),
    );
    expect(text).toBe(
      [
        "Soup",
        "",
        "Prep Time: 10 mins",
        "Servings: 4",
        "",
        "Ingredients:",
        "- 2 <eggs> & milk",
        "- 1 cup flour",
        "",
        "Method:",
        "Boil",
        "Mix flour.",
        "Bake 20 minutes.",
        "Cool.",
        "then serve",
        "eat",
        "",
        "a",
        "b",
        "enjoy",
        "",
        "Source: https://example.com/soup",
      ].join("\n"),
    );
  });

  test("a method with handlers and scripts gives text without running anything", () => {
    const w = window as unknown as { hit?: boolean };
    const text = recipeToText(recipe({ method: '<p>a<img src="x" onerror="window.hit=true">b</p><svg onload="window.hit=true"></svg>' }));
    expect(text.endsWith("Method:\nab")).toBe(true);
    expect(w.hit).toBeUndefined();
  });
});

describe("the print page", () => {
  test("a recipe with only a title: the title, the two headings and an empty list", () => {
    const doc = parse(printDocument(recipe({ title: "Fish & <Chips>" })));
    expect(doc.title).toBe("Fish & <Chips>");
    expect(doc.querySelector("h1")?.textContent).toBe("Fish & <Chips>");
    expect(Array.from(doc.querySelectorAll("h2"), (h) => h.textContent)).toEqual(["Ingredients", "Method"]);
    expect(doc.querySelectorAll("ul.ingredients li")).toHaveLength(0);
    expect(doc.querySelectorAll(".meta, .image, .tags, .source")).toHaveLength(0);
  });

  test("meta, picture, lines, tags and source, each escaped", () => {
    const doc = parse(
      printDocument(
        recipe({
          title: 'A "B" & C',
          cookTime: "1 h",
          servings: "<4>",
          images: [picture(""), picture("data:image/png;base64,AAAA"), picture("data:image/png;base64,BBBB")],
          ingredients: [line("salt & <pepper>")],
          tags: [{ tag: "<quick>", id: "t" as never, position: null }],
          url: "https://example.com/?a=1&b=<2>",
        }),
      ),
    );
    expect(Array.from(doc.querySelectorAll(".meta span"), (s) => s.textContent)).toEqual(["Cook: 1 h", "Servings: <4>"]);
    const img = doc.querySelector(".image img");
    expect([img?.getAttribute("src"), img?.getAttribute("alt")]).toEqual(["data:image/png;base64,AAAA", 'A "B" & C']);
    expect(doc.querySelector(".ingredients li")?.textContent).toBe("salt & <pepper>");
    expect(doc.querySelector(".tags span")?.textContent).toBe("<quick>");
    expect(doc.querySelector(".source")?.textContent).toBe("Source: https://example.com/?a=1&b=<2>");
  });

  test.each([
    ["an http address", "https://tracker.example.com/p.jpg"],
    ["a blob address", "blob:https://example.com/1"],
    ["a data address that is no picture", "data:text/html,<script>1</script>"],
    ["a quote that would leave the attribute", 'x" onerror="window.__pwned=1'],
  ])("a picture from %s is not printed", (_kind, image) => {
    const doc = parse(printDocument(recipe({ images: [picture(image)] })));
    expect(doc.querySelector(".image, img")).toBeNull();
  });

  test.each([
    ["an image handler", '<p>a<img src=x onerror="window.__pwned=1">b</p>', "ab"],
    ["an svg onload", '<p>a</p><svg onload="window.__pwned=1"><text>b</text></svg>', "ab"],
    ["a script", "<p>a</p><script>window.__pwned=1</script><p>b</p>", "ab"],
    ["an iframe srcdoc", '<p>a</p><iframe srcdoc="<script>window.__pwned=1</script>"></iframe><p>b</p>', "ab"],
    ["a javascript: link", '<p><a href="javascript:window.__pwned=1">a</a>b</p>', "ab"],
    ["the noscript mutation", '<noscript><p title="</noscript><img src=x onerror=window.__pwned=1>">a</p></noscript><p>b</p>', null],
    ["a template", '<template><img src=x onerror="window.__pwned=1"></template><p>ab</p>', "ab"],
    ["style attributes and a style element", '<p style="color:red" class="x" id="y">a</p><style>*{display:none}</style><p>b</p>', "ab"],
  ])("a method with %s prints text only, no attribute left", (_kind, method, text) => {
    const doc = parse(printDocument(recipe({ method })));
    const box = doc.querySelector(".method");
    if (box === null) throw new Error("no method box");
    const elements = Array.from(box.querySelectorAll("*"));
    expect(elements.filter((el) => el.attributes.length > 0).map((el) => el.outerHTML)).toEqual([]);
    expect(elements.filter((el) => !["P", "STRONG", "EM", "BR"].includes(el.tagName)).map((el) => el.tagName)).toEqual([]);
    if (text !== null) expect(box.textContent).toBe(text);
  });

  test("the editor's formatting is kept", () => {
    const method = "<h3>Prep</h3><p><strong>b</strong><em>i</em><s>s</s><code>c</code></p><ol><li><p>one</p></li></ol><ul><li>two</li></ul><blockquote><p>q</p></blockquote><pre><code>x</code></pre><hr><p>a<br>b</p>";
    const doc = parse(printDocument(recipe({ method })));
    expect(doc.querySelector(".method")?.innerHTML).toBe(method);
  });
});

describe("printing", () => {
  const fakeWindow = () => {
    const calls: string[] = [];
    const win = {
      closed: false,
      document: {
        open: () => calls.push("open"),
        write: (html: string) => calls.push(`write ${html.includes("<h1>Soup</h1>") ? "page" : "?"}`),
        close: () => calls.push("close"),
      },
      focus: () => calls.push("focus"),
      print: () => calls.push("print"),
    };
    return { win, calls };
  };

  test("writes the page into a blank window, closes, focuses and prints 500 ms later", () => {
    vi.useFakeTimers();
    const { win, calls } = fakeWindow();
    const open = vi.spyOn(window, "open").mockReturnValue(win as unknown as Window);
    printRecipe(recipe({}));
    expect(open).toHaveBeenCalledWith("", "_blank");
    expect(calls).toEqual(["open", "write page", "close", "focus"]);
    vi.advanceTimersByTime(499);
    expect(calls).not.toContain("print");
    vi.advanceTimersByTime(1);
    expect(calls.filter((c) => c === "print")).toHaveLength(1);
  });

  test("a window closed before the delay is not printed; a refused window does nothing", () => {
    vi.useFakeTimers();
    const { win, calls } = fakeWindow();
    vi.spyOn(window, "open").mockReturnValueOnce(win as unknown as Window).mockReturnValueOnce(null);
    printRecipe(recipe({}));
    win.closed = true;
    vi.advanceTimersByTime(1000);
    expect(calls).not.toContain("print");
    expect(() => printRecipe(recipe({}))).not.toThrow();
    expect(vi.getTimerCount()).toBe(0);
  });
});
