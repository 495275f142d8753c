// How the page's store instance is made from the schema and the relay settings.

import { createQuenli, type Quenli, type StoreConfig, type StoreDeps } from "../store/client/index.ts";
import { Mnemonic } from "../store/core/index.ts";
import { appIndexes, appSchema, type AppSchema } from "./schema.ts";

export type AppStore = Quenli<AppSchema>;

export const invalidMnemonicMessage = "Invalid mnemonic phrase. Please check and try again.";

/** The store's configuration; an empty relay address means no relay is dialled. */
export const appStoreConfig = (relayUrl: string): StoreConfig => ({
  transports: relayUrl === "" ? [] : [{ type: "WebSocket", url: relayUrl }],
  indexes: () => appIndexes,
});

/** The page's store with the application's tables; one per page. */
export function createAppStore(deps: StoreDeps, relayUrl: string): AppStore {
  const store = createQuenli(deps)(appSchema, appStoreConfig(relayUrl));
  store.subscribeError(() => {
    const error = store.getError();
    if (error !== null) deps.console.error("[quenli] sync error:", error);
  });
  return store;
}

/** The store's phrase check (word list and checksum), as the restore applies it. */
export const isRecoveryPhrase = (text: string): boolean => Mnemonic.fromUnknown(text).ok;

/** Replaces the local owner with the phrase's owner; an invalid phrase sends nothing. */
export const createRestoreFromMnemonic =
  (store: Pick<AppStore, "restoreAppOwner">, showError: (text: string) => void) =>
  async (text: string): Promise<void> => {
    const mnemonic = Mnemonic.fromUnknown(text);
    if (!mnemonic.ok) {
      showError(invalidMnemonicMessage);
      return;
    }
    await store.restoreAppOwner(mnemonic.value);
  };
