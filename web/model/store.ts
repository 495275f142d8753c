// The page's one store instance, made when the interface script loads.

import { toast } from "../ui/foundation/toast.tsx";
import { createDbWorker } from "../store/engine/db-worker-channel.ts";
import { createConsole, createRandomBytes, createTime } from "../store/engine/index.ts";
import { relayTransportUrl } from "./relay-settings.ts";
import { createAppStore, createRestoreFromMnemonic } from "./store-setup.ts";

/** Build setting: the relay for users who have chosen none (empty: none). */
export const DEFAULT_RELAY_URL: string = import.meta.env.VITE_DEFAULT_RELAY_URL ?? "";

// Read once per page load: changed relay settings take effect after a reload.
export const appStore = createAppStore(
  {
    console: createConsole(),
    createDbWorker,
    randomBytes: createRandomBytes(),
    reloadApp: (url) => window.location.replace(url),
    time: createTime(),
  },
  relayTransportUrl(window.localStorage, DEFAULT_RELAY_URL),
);

export const restoreFromMnemonic = createRestoreFromMnemonic(appStore, (text) => toast.error(text));
