import { JSDOM } from "jsdom";
import { expect, test } from "vitest";
import fc from "fast-check";
import { createMethodSanitizer, METHOD_ALLOWED_TAGS } from "./method-html.ts";

const sanitize = createMethodSanitizer(new JSDOM("").window as never);

test.each([
  ["the editor's formatting stays", "<h2>Pastry</h2><p><strong>Rub</strong> <em>in</em> <s>all</s> <code>x</code></p><ul><li>a</li></ul><ol><li>b</li></ol><blockquote>q</blockquote><pre>c</pre><hr><p>x<br>y</p>", "<h2>Pastry</h2><p><strong>Rub</strong> <em>in</em> <s>all</s> <code>x</code></p><ul><li>a</li></ul><ol><li>b</li></ol><blockquote>q</blockquote><pre>c</pre><hr><p>x<br>y</p>"],
  ["older bold, italic and strike forms stay", "<b>b</b><i>i</i><del>d</del><strike>s</strike>", "<b>b</b><i>i</i><del>d</del><strike>s</strike>"],
  ["a script leaves nothing", "<p>Bake</p><script>alert(1)</script>", "<p>Bake</p>"],
  ["a style sheet leaves nothing", "<style>p{color:red}</style><p>Bake</p>", "<p>Bake</p>"],
  ["event handlers go", '<p onclick="alert(1)">Bake</p>', "<p>Bake</p>"],
  ["every attribute goes, style and class too", '<p style="color:red" class="x" id="y">Bake</p>', "<p>Bake</p>"],
  ["an image with an error handler goes", '<p>a<img src=x onerror="alert(1)">b</p>', "<p>ab</p>"],
  ["a javascript link keeps only its text", '<p><a href="javascript:alert(1)">click</a></p>', "<p>click</p>"],
  ["frames, forms and objects keep only text", "<iframe src='//evil'></iframe><form><input value=1>Send</form><object data=x>o</object>", "Sendo"],
  ["a frame's own document goes with it, its fallback text stays", '<p>a</p><iframe srcdoc="<script>parent.__pwned=1</script><p>frame</p>">b</iframe><p>c</p>', "<p>a</p>b<p>c</p>"],
  ["a text area leaves its text", "<textarea>abc</textarea>", "abc"],
  ["headings of every level the editor offers stay", "<h4>Notes</h4><h6>tiny</h6>", "<h4>Notes</h4><h6>tiny</h6>"],
  ["an svg with a script is emptied", "<svg><script>alert(1)</script><circle onload=alert(1) /></svg><p>ok</p>", "<p>ok</p>"],
  ["markup smuggled in a comment goes", "<!--<script>alert(1)</script>--><p>ok</p>", "<p>ok</p>"],
  ["mutation tricks are settled", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">", "<p></p>"],
  ["plain text passes", "Mix & bake < 200 °C", "Mix &amp; bake &lt; 200 °C"],
])("%s", (_, input, output) => {
  expect(sanitize(input)).toBe(output);
});

test("leading blanks and non-breaking spaces are kept", () => {
  expect(sanitize("\n  <p>a\u00a0b</p>")).toBe("\n  <p>a&nbsp;b</p>");
});

// Pieces of markup in any order and nesting, well formed or not.
const markup = fc.array(
  fc.oneof(
    fc.constantFrom(...METHOD_ALLOWED_TAGS, "a", "img", "svg", "math", "script", "style", "iframe", "noscript", "template", "table", "td", "select", "textarea", "xmp", "title").chain((tag) =>
      fc.constantFrom(`<${tag}>`, `</${tag}>`, `<${tag} onclick="x()" style='a'>`, `<${tag}/>`),
    ),
    fc.constantFrom("<!--", "-->", "<![CDATA[", "]]>", '"', "'", "=", "&lt;", "&amp;", "<", ">", " ", "\u00a0", "<p title=\"</noscript><img src=x onerror=y>\">"),
    fc.string({ maxLength: 5 }),
  ),
  { maxLength: 30 },
);

test("whatever the input, the output holds only allowed elements without attributes, and cleaning it again keeps that", () => {
  const { document } = new JSDOM("").window;
  const allowed = new Set(METHOD_ALLOWED_TAGS.map((tag) => tag.toUpperCase()));
  const onlyAllowed = (html: string) => {
    const template = document.createElement("template");
    template.innerHTML = html;
    return [...template.content.querySelectorAll("*")].every((element) => allowed.has(element.tagName) && element.attributes.length === 0);
  };
  fc.assert(
    fc.property(markup, (pieces) => {
      const once = sanitize(pieces.join(""));
      expect(onlyAllowed(once)).toBe(true);
      expect(onlyAllowed(sanitize(once))).toBe(true);
    }),
    { numRuns: 2000 },
  );
});
