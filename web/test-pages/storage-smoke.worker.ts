import sqlite3InitModule from "@sqlite.org/sqlite-wasm";

const ready = (async () => {
  const sqlite3 = await sqlite3InitModule();
  const pool = await sqlite3.installOpfsSAHPoolVfs({ name: "smoke-pool", directory: ".smoke-pool" });
  return new pool.OpfsSAHPoolDb("/smoke.db");
})();

self.onmessage = async (event: MessageEvent<{ id: number; sql: string }>) => {
  const { id, sql } = event.data;
  try {
    const db = await ready;
    const rows = db.exec({ sql, rowMode: "array", returnValue: "resultRows" }) as unknown[][];
    self.postMessage({ id, rows });
  } catch (e) {
    self.postMessage({ id, error: String(e) });
  }
};
