import { expect, test } from "vitest";
import { typeFacePreloads, type FaceSet } from "./type-faces.ts";

// Declared faces as a style sheet gives them: each weight in two ranges, families quoted or not.
function faceSet(faces: readonly { family: string; weight: string; style: string }[]): FaceSet & { readonly loaded: string[] } {
  const loaded: string[] = [];
  return {
    loaded,
    [Symbol.iterator]: () => faces[Symbol.iterator](),
    load: (font: string, text?: string) => {
      loaded.push(`${font} | ${text}`);
      return Promise.resolve([]);
    },
  };
}

test("each family, weight and style loads once, for Latin text, whatever ranges it is split into", async () => {
  const fonts = faceSet([
    { family: '"DM Sans"', weight: "400", style: "normal" },
    { family: '"DM Sans"', weight: "400", style: "normal" },
    { family: '"DM Sans"', weight: "700", style: "italic" },
    { family: "Fraunces", weight: "600", style: "normal" },
    { family: "Fraunces", weight: "600", style: "normal" },
  ]);
  const loads = typeFacePreloads(fonts);
  expect(fonts.loaded).toEqual([]);
  await Promise.all(loads.map((load) => load()));
  expect(fonts.loaded).toEqual([
    'normal 400 16px "DM Sans" | A',
    'italic 700 16px "DM Sans" | A',
    'normal 600 16px "Fraunces" | A',
  ]);
});
