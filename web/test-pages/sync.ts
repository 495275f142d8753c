// The application's store instance on a page of its own, for the browser test
// of devices that synchronise through a relay: writes, reads, the owner's
// phrase and a restore from it.
import { sql } from "kysely";
import { appStore } from "../ui/app/store.ts";
import { Mnemonic } from "../store/core/index.ts";

const recipesQuery = appStore.createQuery((db) =>
  db.selectFrom("recipes").select(["id", "title", "method", "rating", "updatedAt", "createdAt"]).orderBy("id"),
);
// The owner's timestamp index, as the store keeps it.
const timestampsQuery = appStore.createQuery((db) => ({
  compile: () => sql<{ t: string }>`select hex(t) as t from quenli_timestamp order by t`.compile(db),
}));

const syncPage = {
  mnemonic: async (): Promise<string | null> => (await appStore.appOwner).mnemonic,
  restore: (phrase: string): void => {
    const mnemonic = Mnemonic.fromUnknown(phrase);
    if (!mnemonic.ok) throw new Error("not a phrase");
    void appStore.restoreAppOwner(mnemonic.value);
  },
  write: (titles: readonly string[]): Promise<void> =>
    new Promise((resolve) => {
      titles.forEach((title, i) => {
        const inserted = appStore.insert("recipes", { title, method: "", rating: 0 }, i === titles.length - 1 ? { onComplete: resolve } : {});
        if (!inserted.ok) throw new Error(`cannot write ${title}`);
      });
    }),
  edit: (id: string, values: { readonly title?: string; readonly method?: string; readonly rating?: number }): Promise<void> =>
    new Promise((resolve) => {
      const updated = appStore.update("recipes", { id: id as never, ...values }, { onComplete: resolve });
      if (!updated.ok) throw new Error(`cannot edit ${id}`);
    }),
  recipes: async () => {
    const rows = (await appStore.loadQuery(recipesQuery)).map((r) => ({ ...r }));
    // What the page holds, for a person looking at the screenshot.
    document.getElementById("out")!.textContent = [`${rows.length} recipes`, ...rows.map((r) => r.title)].join("\n");
    return rows;
  },
  timestamps: async () => (await appStore.loadQuery(timestampsQuery)).map((r) => r.t),
};

declare global {
  interface Window {
    syncPage?: typeof syncPage;
  }
}

window.syncPage = syncPage;
document.title = "ready";
