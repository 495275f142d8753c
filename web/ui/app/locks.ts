// Imported by the entry ahead of the store's worker channel: web views without a
// lock manager get the in-page fallback before the channel asks for its lock.
import { installLocksFallback } from "../../store/client/locks-fallback.ts";

installLocksFallback();
