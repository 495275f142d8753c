import { expect, test } from "vitest";
import { settled, storeWithWorker } from "../../../store/client/quenli-fixture.ts";
import { createId, err, ok } from "../../../store/core/index.ts";
import { appSchema } from "../../../model/schema.ts";
import type { AppStore } from "../../../model/store-setup.ts";
import { addImage, imageByIdQuery } from "./images-store.ts";
import { recompressLargeImages } from "./recompress.ts";
import { IMAGE_FIT_STEPS, IMAGE_RECOMPRESS_THRESHOLD } from "./size.ts";

const storeOf = () => storeWithWorker(appSchema);

// The store refuses rows over its write limit, so an oversized picture is put in
// the way a peer's change would arrive: written through the worker directly.
function seedOversized(fixture: ReturnType<typeof storeOf>, id: string, length: number): void {
  fixture.postAsOtherPage({
    type: "mutate",
    tabId: createId(),
    changes: [{ table: "images", id, values: { relation: "recipes", relationId: "recipe1", image: "x".repeat(length), sortOrder: 0 }, isInsert: true, isDelete: null }],
    onCompleteIds: [],
    subscribedQueries: [],
  } as never);
}

test("nothing oversized: total 0 and nothing is written", async () => {
  const fixture = storeOf();
  const store = fixture.quenli as AppStore;
  addImage(store, "recipes", { relationId: "recipe1", image: "data:image/jpeg;base64,AAAA" });
  await settled(store);
  const writesBefore = fixture.sent.filter((m) => m.type === "mutate").length;
  const progress: number[][] = [];
  const result = await recompressLargeImages((done, total) => progress.push([done, total]), {
    store,
    shrink: () => Promise.reject(new Error("never called")),
  });
  await settled(store);
  expect(result).toEqual({ total: 0, recompressed: 0, failed: 0 });
  expect(progress).toEqual([]);
  expect(fixture.sent.filter((m) => m.type === "mutate").length).toBe(writesBefore);
});

test("each oversized picture in turn: rewritten when it fits, failed when it cannot shrink enough or throws", async () => {
  const fixture = storeOf();
  const store = fixture.quenli as AppStore;
  const ids = [createId(), createId(), createId(), createId()];
  for (const id of ids) seedOversized(fixture, id, IMAGE_RECOMPRESS_THRESHOLD + 1);
  seedOversized(fixture, createId(), IMAGE_RECOMPRESS_THRESHOLD); // at the threshold: left alone
  await settled(store);

  const seen: string[] = [];
  const shrink = async (source: string, fits: (dataUrl: string) => boolean) => {
    seen.push(`${source.length}`);
    const call = seen.length;
    if (call === 1) return ok({ dataUrl: "data:image/jpeg;base64,small", step: IMAGE_FIT_STEPS[0]! });
    // below the threshold but over the write limit at every step
    if (call === 2) return fits("y".repeat(1_000_000)) ? ok({ dataUrl: "", step: IMAGE_FIT_STEPS[0]! }) : err({ type: "ImageTooLarge" as const, smallest: 1_000_000 });
    // a result the store refuses although the step accepted it
    if (call === 3) return ok({ dataUrl: "z".repeat(700_000), step: IMAGE_FIT_STEPS[3]! });
    throw new Error("Failed to load image");
  };
  const progress: number[][] = [];
  const result = await recompressLargeImages((done, total) => progress.push([done, total]), { store, shrink });
  await settled(store);

  expect(result).toEqual({ total: 4, recompressed: 1, failed: 3 });
  expect(progress).toEqual([[1, 4], [2, 4], [3, 4], [4, 4]]);
  expect(seen).toEqual(Array(4).fill(`${IMAGE_RECOMPRESS_THRESHOLD + 1}`));
  const first = await store.loadQuery(imageByIdQuery(store, ids[0] as never));
  expect(first[0]?.image).toBe("data:image/jpeg;base64,small");
  const second = await store.loadQuery(imageByIdQuery(store, ids[1] as never));
  expect(second[0]?.image.length).toBe(IMAGE_RECOMPRESS_THRESHOLD + 1);
}, 120_000); // megabyte rows through the worker: slow on a busy machine
