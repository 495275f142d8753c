// The owner: reading it, replacing the data with a new or restored owner's,
// and the owners the sync uses.

import { createTransferableError } from "../core/errors.ts";
import { err, ok, type Result } from "../core/result.ts";
import { ensureDbSchema, execAll, getDbSchema } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import { createAppOwner, mnemonicToOwnerSecret, type AppOwner } from "../sync/owner.ts";
import { createInitialTimestamp, timestampToBytes } from "../sync/timestamp.ts";
import { postError, type Handlers } from "./context.ts";
import type { DbWorkerError } from "./messages.ts";
import { createStoreTables } from "./store-tables.ts";

export const ownerHandlers: Pick<Handlers, "getAppOwner" | "reset" | "useOwner"> = {
  getAppOwner: (ctx) => ctx.post({ type: "onGetAppOwner", appOwner: ctx.appOwner }),

  reset: (ctx, { requestId, reload, restore }) => {
    const { sqlite, deps } = ctx;
    const done = sqlite.transaction((): Result<void, DbWorkerError> => {
      const schema = getDbSchema({ sqlite })();
      if (!schema.ok) return schema;
      const dropped = execAll(sqlite, Object.keys(schema.value.tables).map((table) => sql`drop table ${sql.identifier(table)};`));
      if (!dropped.ok) return dropped;
      if (restore === undefined) return ok();
      const upgraded = ensureDbSchema({ sqlite })(restore.dbSchema, { tables: {}, indexes: [] });
      if (!upgraded.ok) return upgraded;
      let owner: AppOwner;
      try {
        owner = createAppOwner(mnemonicToOwnerSecret(restore.mnemonic));
      } catch (thrown) {
        return err(createTransferableError(thrown));
      }
      const clock = timestampToBytes(createInitialTimestamp(deps));
      return createStoreTables({ sqlite, createTimestampStorageTables: deps.sync.createTimestampStorageTables })(owner, clock);
    });
    if (!done.ok) {
      postError(ctx.post, done.error, { requestId });
      return;
    }
    // The old owner's sync and writes must not reach the new tables or the relay.
    ctx.sync.dispose();
    ctx.wasReset = true;
    ctx.post({ type: "onReset", requestId, reload });
  },

  useOwner: (ctx, { use, owner }) => ctx.sync.useOwner(use, owner),
};
