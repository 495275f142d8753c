// Imported by the entry ahead of the store instance: web views without a lock
// manager get the in-page fallback before the store asks for its lock.
import { installLocksFallback } from "../../store/client/index.ts";

installLocksFallback();
