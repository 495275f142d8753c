// @vitest-environment jsdom
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { trimSpace } from "../../ingredients/index.ts";
import { splitMethodSteps } from "./steps.ts";

const texts = (html: string) => splitMethodSteps(html).map((step) => step.text);

describe("splitMethodSteps", () => {
  test.each([
    ["blank text has no steps", "  \n ", []],
    ["empty text has no steps", "", []],
    [
      "list items win over paragraphs, text outside them is dropped",
      "<p>Intro</p><p>More</p><p>Notes</p><ol><li>Mix</li><li> Bake </li></ol>",
      ["Mix", "Bake"],
    ],
    ["paragraphs without lists", "<p>Mix flour</p><p></p><p>Bake</p>", ["Mix flour", "Bake"]],
    ["plain lines lose their step numbers", "1. Mix\n2) Bake", ["Mix", "Bake"]],
    ["plain lines skip blank lines and a bare number", "Mix\n\n  \n3.\nBake  ", ["Mix", "Bake"]],
    [
      "a nested list's items are steps of their own, not glued to their parent",
      "<ol><li>Make sauce<ul><li>Melt butter</li><li>Add flour</li></ul></li><li>Serve</li></ol>",
      ["Make sauce", "Melt butter", "Add flour", "Serve"],
    ],
    ["an item with only a nested list is skipped", "<ul><li><ul><li>Stir</li></ul></li></ul>", ["Stir"]],
    ["a br inside an item reads as a blank", "<ol><li>Mix flour.<br>Bake</li></ol>", ["Mix flour. Bake"]],
    ["two paragraphs in one item read as one blank", "<ol><li><p>Mix flour.</p><p>Bake</p></li></ol>", ["Mix flour. Bake"]],
    ["inline markup does not add blanks", "<p>Add <b>salt</b>, then <i>pep</i>per</p>", ["Add salt, then pepper"]],
    ["a br between plain lines is a line break", "1. Mix<br>2. Bake", ["Mix", "Bake"]],
    ["blocks between plain lines are lines", "<div>Mix</div><div>Bake</div>", ["Mix", "Bake"]],
    ["script and style text is no step text", "<ol><li>Mix<script>alert(1)</script><style>b{}</style></li></ol><script>x</script>", ["Mix"]],
    ["entities are decoded", "<li>Heat to 180&deg;C &amp; wait</li>", ["Heat to 180°C & wait"]],
  ])("%s", (_name, html, expected) => {
    expect(texts(html)).toEqual(expected);
  });

  test("steps are numbered from 0 and carry their timers", () => {
    expect(splitMethodSteps("<ol><li>Chop</li><li>Bake 20 minutes</li></ol>")).toEqual([
      { index: 0, text: "Chop", timers: [] },
      { index: 1, text: "Bake 20 minutes", timers: [{ text: "20 minutes", seconds: 1200, startIndex: 5, endIndex: 15 }] },
    ]);
  });

  test("markup is parsed into a detached document", () => {
    const before = document.body.innerHTML;
    splitMethodSteps('<p>Mix<img src="x" id="planted"></p>');
    expect(document.getElementById("planted")).toBeNull();
    expect(document.body.innerHTML).toBe(before);
  });

  test("any markup gives trimmed, non-empty steps numbered in order", () => {
    const piece = fc.constantFrom("<li>", "</li>", "<ol>", "<ul>", "<p>", "</p>", "<br>", "<div>", "</div>", "1. ", "\n", " ", "Mix", "5 min", "&amp;", "<!--", "-->");
    fc.assert(
      fc.property(fc.array(fc.oneof(piece, fc.string({ maxLength: 5 })), { maxLength: 25 }).map((p) => p.join("")), (html) => {
        const steps = splitMethodSteps(html);
        steps.forEach((step, i) => {
          expect(step.index).toBe(i);
          expect(step.text).not.toBe("");
          expect(trimSpace(step.text)).toBe(step.text);
        });
      }),
      { numRuns: 500 },
    );
  });
});
