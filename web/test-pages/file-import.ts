// Exposes `fileImport`: an export file imported into the page's real store on
// the private file system by the real import worker, and the rows it left.
import { appStore } from "../ui/app/store.ts";
import { fileImportDeps } from "../ui/import/file-import-deps.ts";
import { importRecipeFile, type ImportProgress } from "../import/index.ts";
import type { AppSchema } from "../model/schema.ts";

const tables = ["recipes", "ingredients", "recipeTags", "images"] as const satisfies readonly (keyof AppSchema)[];

async function counts(): Promise<Record<string, number>> {
  const out: Record<string, number> = {};
  for (const table of tables) {
    const rows = await appStore.loadQuery(
      appStore.createQuery((db) => db.selectFrom(table).select((eb) => eb.fn.countAll<number>().as("n")).where("isDeleted", "is not", 1)),
    );
    out[table] = Number(rows[0]?.n ?? 0);
  }
  return out;
}

async function smallJpeg(): Promise<string> {
  const canvas = new OffscreenCanvas(120, 90);
  const context = canvas.getContext("2d")!;
  context.fillStyle = "#c84";
  context.fillRect(0, 0, 120, 90);
  const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: "image/jpeg", quality: 0.8 })).arrayBuffer());
  let text = "";
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text);
}

async function run(base64: string, name: string) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const arrayBuffer = bytes.buffer;
  const progress: ImportProgress[] = [];
  const start = performance.now();
  const result = await importRecipeFile({ name, arrayBuffer }, { onProgress: (p) => progress.push(p) }, fileImportDeps(appStore));
  const ms = performance.now() - start;
  return { result, ms, detached: arrayBuffer.byteLength === 0, reports: progress.length, counts: await counts() };
}

// The file a person picked, imported as the dialog does: the File itself, read by parts in the worker.
const input = Object.assign(document.createElement("input"), { type: "file", id: "file" });
document.body.append(input);

async function runChosen() {
  const file = input.files?.[0];
  if (file === undefined) throw new Error("no file chosen");
  const start = performance.now();
  let reports = 0;
  const result = await importRecipeFile(file, { onProgress: () => void reports++ }, fileImportDeps(appStore));
  return { result, ms: performance.now() - start, reports, counts: await counts() };
}

Object.assign(window, { fileImport: { run, runChosen, counts, smallJpeg, alive: () => true } });
document.title = "ready";
