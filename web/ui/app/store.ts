// The page's one store instance, made when the interface script loads.

import { toast } from "../foundation/toast.tsx";
import { createConsole, createRandomBytes, createTime } from "../../store/core/index.ts";
import { relayTransportUrl } from "../../model/relay-settings.ts";
import { createAppStore, createRestoreFromMnemonic } from "../../model/store-setup.ts";
import { takeDbWorker } from "./store-worker.ts";

/** Build setting: the relay for users who have chosen none (empty: none). */
export const DEFAULT_RELAY_URL: string = import.meta.env.VITE_DEFAULT_RELAY_URL ?? "";

// Read once per page load: changed relay settings take effect after a reload.
export const appStore = createAppStore(
  {
    console: createConsole(),
    createDbWorker: takeDbWorker,
    randomBytes: createRandomBytes(),
    reloadApp: (url) => window.location.replace(url),
    time: createTime(),
  },
  relayTransportUrl(window.localStorage, DEFAULT_RELAY_URL),
);

export const restoreFromMnemonic = createRestoreFromMnemonic(appStore, (text) => toast.error(text));
