// Builds the print document of a recipe whose method is about `kb` kilobytes of
// the editor's HTML (with attributes and elements the sanitiser must remove)
// and writes it into a blank window, `runs` times; the sanitiser alone is timed
// beside it. Times in ms.
import { sanitizeMethodHtml } from "../model/method-html.ts";
import { printDocument, type PrintableRecipe } from "../ui/recipes/print-recipe.ts";
import { percentile } from "./percentile.ts";

function method(kb: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < kb * 1024; i++) {
    const part =
      i % 4 === 0
        ? `<h3>Step group ${i}</h3><ol><li><p>Whisk <strong>2 eggs</strong> with <em>a pinch</em> of salt.</p></li><li><p>Fold in the flour<br>gently.</p></li></ol>`
        : i % 4 === 1
          ? `<p style="color:red" class="x">Bake at 180 °C for ${i} minutes until <s>brown</s> golden.<img src="x" onerror="void 0"></p>`
          : i % 4 === 2
            ? `<ul><li>Rest the dough</li><li>Roll to <code>3 mm</code></li></ul><blockquote><p>Tip: keep it cold.</p></blockquote>`
            : `<p>Serve with <a href="https://example.com/${i}">sauce</a> &amp; greens.</p><hr>`;
    parts.push(part);
    size += part.length;
  }
  return parts.join("");
}

async function printBench(request: { kb: number; runs: number }): Promise<{ median: number; p95: number; sanitize: number; bytes: number }> {
  const recipe: PrintableRecipe = {
    title: "Bench Loaf & <Friends>",
    prepTime: "20 mins",
    cookTime: "45 mins",
    totalTime: null,
    servings: "8",
    images: [],
    ingredients: Array.from({ length: 20 }, (_, i) => ({ item: `${i + 1} cups of flour <sifted>`, id: `${i}` as never })),
    method: method(request.kb),
    tags: [{ tag: "bread", id: "t" as never, position: null }],
    url: "https://example.com/loaf",
  };
  const times: number[] = [];
  const sanitizing: number[] = [];
  printDocument(recipe); // the sanitiser is made on first use
  for (let run = 0; run < request.runs; run++) {
    const win = window.open("", "_blank");
    if (win === null) throw new Error("the blank window was refused");
    const start = performance.now();
    const html = printDocument(recipe);
    win.document.open();
    win.document.write(html);
    win.document.close();
    times.push(performance.now() - start);
    win.close();
    const sanitized = performance.now();
    sanitizeMethodHtml(recipe.method);
    sanitizing.push(performance.now() - sanitized);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return { median: percentile(times, 50), p95: percentile(times, 95), sanitize: percentile(sanitizing, 50), bytes: recipe.method.length };
}

Object.assign(window, { printBench });
document.title = "ready";
