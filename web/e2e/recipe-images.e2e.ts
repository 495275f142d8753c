// Recipe pictures on the real store in Chromium: chosen through the file input
// or the scripted host, downscaled, stored, reordered and deleted, as a person
// sees them in the recipe's image slot, its card and the manage dialog.
import { beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpoint, launch } from "./harness.ts";
import { failed, filePiece, ok, openWithHost, type Call } from "./fake-host.ts";
import { ensureImageFixtures, MARK_SIZE, PHOTO, PHOTO_ROTATED, readFixture, TRANSPARENT_PNG } from "./fixtures/images.ts";

const PATH = "/test-pages/recipe-images.html";
const UPLOAD_FAILED = "Failed to upload image. The file may be too large or in an unsupported format.";
const LIMIT = 655_360;
const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
];

beforeAll(ensureImageFixtures, 120_000);

type Stored = { id: string; image: string; sortOrder: number | null };
const storedImages = (page: Page) => page.evaluate(() => (window as unknown as { imagesPage: { images(): Stored[] } }).imagesPage.images());

async function openPage(viewport = VIEWPORTS[0]!): Promise<Page> {
  const browser = await launch({ viewport });
  const page = await browser.open(PATH);
  await page.getByText("Lemon Tart", { exact: true }).first().waitFor();
  return page;
}

/** Chooses a file through the upload tile's own button, as a person would. */
async function uploadThroughTile(page: Page, file: { name: string; mimeType: string; buffer: Buffer }): Promise<void> {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Upload recipe image" }).click({ force: true });
  await (await chooser).setFiles(file);
}

async function storedCount(page: Page, count: number): Promise<Stored[]> {
  await expect.poll(async () => (await storedImages(page)).length, { timeout: 20_000 }).toBe(count);
  return storedImages(page);
}

type Inspected = { width: number; height: number; pixels: number[][]; exif: boolean; prefix: string };
/** Decodes a stored data URL in the page: its size, some pixels, and whether an EXIF segment survived. */
const inspect = (page: Page, dataUrl: string, points: [number, number][]) =>
  page.evaluate(
    async ([url, at]) => {
      const bytes = Uint8Array.from(atob(url.slice(url.indexOf(",") + 1)), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes]));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d")!;
      context.drawImage(bitmap, 0, 0);
      const pixels = at.map(([x, y]) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)]);
      const text = new TextDecoder("latin1").decode(bytes);
      return { width: bitmap.width, height: bitmap.height, pixels, exif: text.includes("Exif\0\0"), prefix: url.slice(0, 23) };
    },
    [dataUrl, points] as const,
  ) as Promise<Inspected>;

const isRed = ([r, g, b]: number[]) => r! > 200 && g! < 60 && b! < 60;

/** Small solid PNGs made by the page's canvas, to tell pictures apart. */
const solidPng = async (page: Page, colour: string): Promise<Buffer> =>
  Buffer.from(
    await page.evaluate(async (fill) => {
      const canvas = new OffscreenCanvas(300, 200);
      const context = canvas.getContext("2d")!;
      context.fillStyle = fill;
      context.fillRect(0, 0, 300, 200);
      return [...new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer())];
    }, colour),
  );

// Decoding and re-encoding a 12-megapixel photo at several sizes takes long on a busy machine.
const PHOTO_TIME = 180_000;

test("a transparent PNG is stored as a JPEG with white where it was transparent", async () => {
  const page = await openPage();
  await uploadThroughTile(page, { name: "clear.png", mimeType: "image/png", buffer: readFixture(TRANSPARENT_PNG) });
  const [stored] = await storedCount(page, 1);
  const seen = await inspect(page, stored!.image, [[5, 5], [200, 150]]);
  expect(seen.prefix).toBe("data:image/jpeg;base64,");
  expect([seen.width, seen.height]).toEqual([400, 300]);
  expect(seen.pixels[0]!.every((channel) => channel > 243)).toBe(true);
  expect(seen.pixels[1]![1]).toBeGreaterThan(120);
  await expect.poll(() => page.getByRole("button", { name: "Edit Image" }).isVisible()).toBe(true);
});

test("a photo tagged orientation 6 is stored upright without its EXIF segment", async () => {
  const page = await openPage();
  await uploadThroughTile(page, { name: "turned.jpg", mimeType: "image/jpeg", buffer: readFixture(PHOTO_ROTATED) });
  const [stored] = await storedCount(page, 1);
  expect(stored!.image.length).toBeLessThan(LIMIT);
  const probe = await inspect(page, stored!.image, []);
  // upright: portrait 3 : 4, at one of the fitting steps
  expect([1920, 1600, 1280, 1024]).toContain(probe.height);
  expect(probe.width).toBe((probe.height * 3) / 4);
  // the mark in the stored pixels' top-left corner turns to the top right
  const mark = Math.floor((MARK_SIZE * probe.height) / 4000);
  const seen = await inspect(page, stored!.image, [[probe.width - Math.floor(mark / 2), Math.floor(mark / 2)], [Math.floor(mark / 2), Math.floor(mark / 2)]]);
  expect(isRed(seen.pixels[0]!)).toBe(true);
  expect(isRed(seen.pixels[1]!)).toBe(false);
  expect(seen.exif).toBe(false);
}, PHOTO_TIME);

test("a detailed 12-megapixel photo over the limit at the defaults is stored through the smaller steps", async () => {
  const page = await openPage();
  const photo = readFixture(PHOTO);
  const atDefaults = await page.evaluate(async (base64) => {
    const { resizeImageFile } = (window as unknown as { imagesPage: { resizeImageFile(b: Blob): Promise<string> } }).imagesPage;
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    return (await resizeImageFile(new Blob([bytes], { type: "image/jpeg" }))).length;
  }, photo.toString("base64"));
  expect(atDefaults).toBeGreaterThan(LIMIT);
  await uploadThroughTile(page, { name: "photo.jpg", mimeType: "image/jpeg", buffer: photo });
  const [stored] = await storedCount(page, 1);
  const seen = await inspect(page, stored!.image, []);
  expect(seen.width).toBeLessThan(1920);
  expect(seen.width / seen.height).toBeCloseTo(4 / 3, 2);
  expect(stored!.image.length).toBeLessThan(LIMIT);
}, PHOTO_TIME);

test.each([
  ["a HEIC photo the browser cannot decode", "IMG_0001.heic", "image/heic", Buffer.from("\0\0\0\x18ftypheic\0\0\0\0mif1heic")],
  ["a text file named .png", "notes.png", "image/png", Buffer.from("shopping: eggs, flour\n")],
])("%s shows the upload notice and stores nothing", async (_, name, mimeType, buffer) => {
  const page = await openPage();
  await uploadThroughTile(page, { name, mimeType, buffer });
  await page.getByText(UPLOAD_FAILED).waitFor();
  expect(await storedImages(page)).toEqual([]);
  expect(await page.getByRole("button", { name: "Upload recipe image" }).count()).toBe(1);
});

type Probe = {
  __sorbelTest: { seedRecipes(count: number, options?: object): Promise<string[]> };
  __sorbelProbe: { storedImages(id: string): Promise<Stored[]> };
};
const sheetImages = (page: Page, id: string) => page.evaluate((recipeId) => (window as unknown as Probe).__sorbelProbe.storedImages(recipeId), id);

test.each(VIEWPORTS)("on the recipe sheet, moving a picture up makes it the main one on thumbnail and card; deleting asks first ($width × $height)", async (viewport) => {
  const browser = await launch({ viewport });
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => {
    const hooks = window as unknown as Partial<Probe>;
    return hooks.__sorbelProbe !== undefined && hooks.__sorbelTest?.seedRecipes !== undefined;
  });
  const [id] = await page.evaluate(() => (window as unknown as Probe).__sorbelTest.seedRecipes(1, { titlePrefix: "Lemon Tart" }));
  // the recipe's card opens its sheet, as a person opens it
  const card = page.locator(`[data-slot="recipe-card"][data-recipe-id="${id}"]`);
  await card.getByText("Lemon Tart 0").click();
  await page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']").waitFor();
  expect(new URL(page.url()).searchParams.get("recipeId")).toBe(id);
  const stored = async (count: number) => {
    await expect.poll(async () => (await sheetImages(page, id!)).length, { timeout: 20_000 }).toBe(count);
    return sheetImages(page, id!);
  };

  const colours = ["#d03030", "#30a040", "#3050d0"];
  const files = await Promise.all(colours.map((colour) => solidPng(page, colour)));
  await uploadThroughTile(page, { name: "red.png", mimeType: "image/png", buffer: files[0]! });
  await stored(1);
  const thumbnail = page.locator('[data-slot="recipe-image-thumbnail"]');
  await thumbnail.click();
  const dialog = page.getByRole("dialog", { name: "Manage Images" });
  for (const [i, buffer] of files.slice(1).entries()) {
    const chooser = page.waitForEvent("filechooser");
    await dialog.getByRole("button", { name: "Add Image" }).click();
    await (await chooser).setFiles({ name: `${i}.png`, mimeType: "image/png", buffer });
    await stored(i + 2);
  }
  const added = await sheetImages(page, id!);
  expect(added.map((image) => image.sortOrder)).toEqual([0, 1, 2]);
  await dialog.getByText("3 images - use arrows to reorder, first image is the main image").waitFor();
  await checkpoint(page, `images-manage-${viewport.width}`);

  // select the second picture and move it up
  const tiles = dialog.locator('[data-slot="manage-image-tile"]');
  await tiles.nth(1).click({ position: { x: 12, y: 60 } });
  // the overlay's buttons show on the selected tile
  await expect.poll(() => tiles.nth(1).getAttribute("data-selected")).toBe("true");
  await tiles.nth(1).getByRole("button", { name: "Move up (make main)" }).click();
  await expect.poll(async () => (await sheetImages(page, id!))[0]?.id).toBe(added[1]!.id);
  const mainNow = added[1]!.image;
  await expect.poll(() => dialog.getByAltText("Recipe image 1").getAttribute("src")).toBe(mainNow);

  await tiles.nth(2).click({ position: { x: 12, y: 60 } });
  await tiles.nth(2).getByRole("button", { name: "Delete image" }).click();
  const confirm = page.getByRole("alertdialog", { name: "Delete Image" });
  await confirm.getByText("Are you sure you want to delete this image? This action cannot be undone.").waitFor();
  // nothing is gone while the question is open
  expect(await sheetImages(page, id!)).toHaveLength(3);
  await checkpoint(page, `images-delete-${viewport.width}`);
  await confirm.getByRole("button", { name: "Delete" }).click();
  expect((await stored(2)).map((image) => image.id)).toEqual([added[1]!.id, added[0]!.id]);
  await dialog.getByText("2 images - use arrows to reorder, first image is the main image").waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });

  await expect.poll(() => thumbnail.locator("img").getAttribute("src")).toBe(mainNow);
  await expect.poll(() => thumbnail.locator('[data-slot="recipe-image-count"]').textContent()).toBe("2");
  await checkpoint(page, `images-thumbnail-${viewport.width}`);

  // the recipes screen's own card, once the sheet is closed
  await page.keyboard.press("Escape");
  await page.locator("[data-slot=recipe-editor]").waitFor({ state: "detached" });
  await expect.poll(() => card.locator("img").getAttribute("src"), { timeout: 20_000 }).toBe(mainNow);
  await card.getByText("Lemon Tart 0").waitFor();
  await checkpoint(page, `images-card-${viewport.width}`);
});

// Inside the desktop host the picture comes from the host's dialog and file read.
const hostPicture = (dialogAnswer: (call: Call) => ReturnType<typeof ok>) => (call: Call) => {
  if (call.service === "dialogs" && call.command === "open") return dialogAnswer(call);
  if (call.service === "file-system" && call.command === "read_file") return ok(filePiece(readFixture(TRANSPARENT_PNG), call.args));
  return ok(null);
};

test("inside the host a picture chosen from a Windows path is read through the host and stored", async () => {
  const { page, calls } = await openWithHost(hostPicture(() => ok("C:\\x\\pie.png")), { path: PATH });
  await page.getByRole("button", { name: "Upload recipe image" }).click({ force: true });
  await storedCount(page, 1);
  const open = calls.find((c) => c.command === "open");
  expect(open?.args).toEqual({
    title: "Select an image",
    multiple: false,
    filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp", "heic"] }],
  });
  // The hand-over into a file input first (this host cannot), then the file in pieces.
  expect(calls.filter((c) => c.command === "read_file").map((c) => c.args)).toEqual([
    { path: "C:\\x\\pie.png", into: 1 },
    { path: "C:\\x\\pie.png", offset: 0, length: 2 << 20 },
  ]);
});

test("inside the host a failing dialog warns and falls back to the file input; a cancelled one does nothing", async () => {
  let answer: ReturnType<typeof ok> = failed("dialog broke");
  const { page, calls } = await openWithHost(hostPicture(() => answer), { path: PATH });
  const warnings: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "warning") warnings.push(message.text());
  });
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Upload recipe image" }).click({ force: true });
  await (await chooser).setFiles({ name: "clear.png", mimeType: "image/png", buffer: readFixture(TRANSPARENT_PNG) });
  await storedCount(page, 1);
  expect(warnings.some((text) => text.includes("host file dialog failed"))).toBe(true);

  answer = ok(null);
  let chose = false;
  page.on("filechooser", () => (chose = true));
  await page.locator('[data-slot="recipe-image-thumbnail"]').click();
  await page.getByRole("dialog", { name: "Manage Images" }).getByRole("button", { name: "Add Image" }).click();
  await expect.poll(() => calls.filter((c) => c.command === "open").length).toBe(2);
  await page.waitForTimeout(300);
  expect(chose).toBe(false);
  expect(calls.filter((c) => c.command === "read_file")).toEqual([]);
  expect(await storedImages(page)).toHaveLength(1);
  expect(await page.getByText(UPLOAD_FAILED).count()).toBe(0);
});
