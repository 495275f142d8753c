// Exposes `imageBench(base64, runs)`: a picture file to its stored row through
// the fitting steps, against the image-element and toDataURL route, both timed
// in this page on the real store.
import { appStore } from "../ui/app/store.ts";
import { imageRowFits, resizeImageFileToFit } from "../ui/recipes/images/index.ts";

const recipe = appStore.insert("recipes", { title: "Bench", method: "", rating: 0 });
if (!recipe.ok) throw new Error("no recipe");
const relationId = recipe.value.id;

async function fileToRow(file: File): Promise<{ ms: number; length: number; step: string }> {
  const start = performance.now();
  const fitted = await resizeImageFileToFit(file, (image) => imageRowFits({ relation: "recipes", relationId, image, sortOrder: 0 }));
  if (!fitted.ok) throw new Error("the picture does not fit");
  await new Promise<void>((resolve, reject) => {
    const row = appStore.insert("images", { relation: "recipes", relationId, image: fitted.value.dataUrl, sortOrder: 0 }, { onComplete: resolve });
    if (!row.ok) reject(new Error("refused"));
  });
  const { maxDimension, quality } = fitted.value.step;
  return { ms: performance.now() - start, length: fitted.value.dataUrl.length, step: `${maxDimension} px at ${quality}` };
}

// The route it replaces: the file read as a data URL, an image element, a canvas and toDataURL.
async function elementRoute(file: File): Promise<number> {
  const start = performance.now();
  const dataUrl = await new Promise<string>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.readAsDataURL(file);
  });
  const image = new Image();
  image.src = dataUrl;
  await new Promise((resolve) => (image.onload = resolve));
  let w = image.naturalWidth;
  let h = image.naturalHeight;
  if (w > 1920) [w, h] = [1920, (h * 1920) / w];
  if (h > 1920) [w, h] = [(w * 1920) / h, 1920];
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  canvas.getContext("2d")!.drawImage(image, 0, 0, w, h);
  canvas.toDataURL("image/jpeg", 0.82);
  return performance.now() - start;
}

const median = (values: number[]): number => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

Object.assign(window, {
  async imageBench(base64: string, runs: number) {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const file = () => new File([bytes], "photo.jpg", { type: "image/jpeg" });
    await fileToRow(file()); // warm-up, not counted
    await elementRoute(file());
    const ours: number[] = [];
    const theirs: number[] = [];
    let last = { ms: 0, length: 0, step: "" };
    for (let run = 0; run < runs; run++) {
      last = await fileToRow(file());
      ours.push(last.ms);
      theirs.push(await elementRoute(file()));
    }
    return { storeMs: median(ours), elementMs: median(theirs), length: last.length, step: last.step };
  },
});
document.title = "ready";
