import { describe, expect, test } from "vitest";
import { fitImage, fitImageSize, imageRowFits, IMAGE_FIT_STEPS, type ImageStep } from "./size.ts";
import { dialogExtensions, fileNameOfPath, imageTypeOfName } from "./pick.ts";
import { nextSortOrder, planImageMove, type Ordered } from "./order.ts";
import { imagesDescription } from "./ManageImagesDialog.tsx";
import { maxMutationSize } from "../../../store/core/limits.ts";

describe("drawn size", () => {
  test.each([
    ["landscape photo: width first", 4000, 3000, {}, 1920, 1440],
    ["tall picture: then height", 1000, 3000, {}, 640, 1920],
    ["small enough: never enlarged", 1200, 800, {}, 1200, 800],
    ["square over both", 2400, 2400, {}, 1920, 1920],
    ["fractional height kept", 3000, 1001, {}, 1920, (1001 * 1920) / 3000],
    ["both limits from the options", 2000, 1000, { maxWidth: 1000, maxHeight: 400 }, 800, 400],
  ])("%s", (_, width, height, options, w, h) => {
    expect(fitImageSize(width, height, options)).toEqual({ width: w, height: h });
  });
});

describe("picked names and types", () => {
  test.each([
    ["a Windows path keeps the file name", "C:\\x\\pie.png", "pie.png"],
    ["a POSIX path keeps the file name", "/home/a/b.JPG", "b.JPG"],
    ["a trailing separator gives the fallback", "C:\\x\\", "image"],
  ])("%s", (_, path, name) => expect(fileNameOfPath(path, "image")).toBe(name));

  test.each([
    ["b.JPG", "image/jpeg"],
    ["pie.png", "image/png"],
    ["photo.heic", "image/heic"],
    ["scan.tiff", "image/jpeg"],
    ["no-extension", "image/jpeg"],
    ["archive.tar.webp", "image/webp"],
  ])("%s is typed %s", (name, type) => expect(imageTypeOfName(name)).toBe(type));

  test("the host filter takes extensions without their dot and leaves out MIME patterns", () => {
    expect(dialogExtensions([".paprikarecipes", "png", "image/*", "*.txt"])).toEqual(["paprikarecipes", "png"]);
  });
});

describe("moving pictures", () => {
  const images = (...orders: (number | null)[]): Ordered<string>[] => orders.map((sortOrder, i) => ({ id: `i${i}`, sortOrder }));

  test.each([
    ["no sort orders: the second moved up gets 0, the first 1", images(null, null), 1, -1, [{ id: "i1", sortOrder: 0 }, { id: "i0", sortOrder: 1 }]],
    ["up between distinct orders: the moving picture alone takes one between", images(2, 5, 9), 2, -1, [{ id: "i2", sortOrder: 3.5 }]],
    ["up to the top: one below the first", images(2, 5, 9), 1, -1, [{ id: "i1", sortOrder: 1 }]],
    ["down between distinct orders", images(0, 1, 2), 0, 1, [{ id: "i0", sortOrder: 1.5 }]],
    ["down to the end: one above the last", images(0, 1, 2), 1, 1, [{ id: "i1", sortOrder: 3 }]],
    ["no number left between two orders: they swap", images(1, 1 + Number.EPSILON, 2), 2, -1, [{ id: "i2", sortOrder: 1 + Number.EPSILON }, { id: "i1", sortOrder: 2 }]],
    ["a missing order beside the new place: they swap", images(null, 4, 9), 2, -1, [{ id: "i2", sortOrder: 4 }, { id: "i1", sortOrder: 9 }]],
    ["equal orders (two devices' first pictures), the second moved to the top: one below the first", images(0, 0, 3), 1, -1, [{ id: "i1", sortOrder: -1 }]],
    [
      "equal orders on both sides of the new place, where a swap changes nothing either: every picture renumbered",
      images(0, 0, 0),
      2,
      -1,
      [{ id: "i0", sortOrder: 0 }, { id: "i2", sortOrder: 1 }, { id: "i1", sortOrder: 2 }],
    ],
    ["a missing order before a number renumbers", images(null, 0), 1, -1, [{ id: "i1", sortOrder: 0 }, { id: "i0", sortOrder: 1 }]],
    ["the first cannot move up", images(0, 1), 0, -1, []],
    ["the last cannot move down", images(0, 1), 1, 1, []],
  ] as const)("%s", (_, list, index, direction, writes) => {
    expect(planImageMove(list, index, direction)).toEqual(writes);
  });

  test("every move gives the swapped order when the writes are applied", () => {
    const lists = [images(null, null, null), images(0, 0, 0), images(null, 0, 0, 1), images(5, 5, 2, 2), images(-1, 0.5, 0.75, 3, 3)].map((list) =>
      // the list as shown is in the store's order
      [...list].sort((a, b) => (a.sortOrder ?? -Infinity) - (b.sortOrder ?? -Infinity)),
    );
    for (const list of lists) {
      for (let index = 1; index < list.length; index++) {
        const writes = planImageMove(list, index, -1);
        const after = list.map((image, position) => ({ ...image, ...writes.find((w) => w.id === image.id), position }));
        after.sort((a, b) => (a.sortOrder ?? -Infinity) - (b.sortOrder ?? -Infinity) || a.position - b.position);
        const wanted = list.map((image) => image.id);
        [wanted[index - 1], wanted[index]] = [wanted[index]!, wanted[index - 1]!];
        expect(after.map((image) => image.id)).toEqual(wanted);
      }
    }
  });

  test.each([
    [[], 1],
    [[null, null], 1],
    [[0, 4, null], 5],
    [[-3], 1],
  ])("a picture added after %j gets %i", (orders, next) => {
    expect(nextSortOrder(orders.map((sortOrder) => ({ sortOrder })))).toBe(next);
  });

  test.each([
    [0, "Add images to your recipe"],
    [1, "1 image - use arrows to reorder, first image is the main image"],
    [3, "3 images - use arrows to reorder, first image is the main image"],
  ])("the dialog describes %i pictures", (count, text) => expect(imagesDescription(count)).toBe(text));
});

describe("fitting a picture into the write limit", () => {
  // A fake encoder whose data URL is as long as the step says.
  const encoderOfLengths = (lengths: Record<number, number>) => {
    const asked: ImageStep[] = [];
    const encode = async (step: ImageStep) => {
      asked.push(step);
      return "x".repeat(lengths[step.maxDimension] ?? 0);
    };
    return { asked, encode };
  };
  const fits = (dataUrl: string) => imageRowFits({ relation: "recipes", relationId: "r".repeat(21), image: dataUrl, sortOrder: 0 });

  test("the defaults are kept when they fit, and nothing else is encoded", async () => {
    const { asked, encode } = encoderOfLengths({ 1920: 500_000 });
    const fitted = await fitImage(encode, fits);
    expect(fitted.ok && fitted.value.step).toEqual({ maxDimension: 1920, quality: 0.82 });
    expect(asked).toHaveLength(1);
  });

  test("the first step that fits wins", async () => {
    const { asked, encode } = encoderOfLengths({ 1920: 900_000, 1600: 700_000, 1280: 600_000, 1024: 400_000 });
    const fitted = await fitImage(encode, fits);
    expect(fitted.ok && fitted.value).toEqual({ dataUrl: "x".repeat(600_000), step: { maxDimension: 1280, quality: 0.65 } });
    expect(asked).toEqual(IMAGE_FIT_STEPS.slice(0, 3));
  });

  test("a picture that never fits is an error with its smallest length", async () => {
    const { encode } = encoderOfLengths({ 1920: 3_000_000, 1600: 2_000_000, 1280: 1_500_000, 1024: 1_000_000 });
    expect(await fitImage(encode, fits)).toEqual({ ok: false, error: { type: "ImageTooLarge", smallest: 1_000_000 } });
  });

  test("the row test is the store's limit on the whole row", () => {
    const row = (length: number) => ({ relation: "recipes", relationId: "r".repeat(21), image: "x".repeat(length), sortOrder: 0 });
    // map header, four keys, two short texts and a number: the image may take the rest less its own header
    const overhead = 1 + (9 + 8) + (11 + 22) + (6 + 5) + (10 + 1);
    expect(imageRowFits(row(maxMutationSize - overhead))).toBe(true);
    expect(imageRowFits(row(maxMutationSize - overhead + 1))).toBe(false);
  });
});
