// The database as a whole: growing its schema and exporting its file.

import { ensureDbSchema } from "../core/schema.ts";
import { postError, type Handlers } from "./context.ts";

export const databaseHandlers: Pick<Handlers, "ensureDbSchema" | "export"> = {
  ensureDbSchema: (ctx, { dbSchema }) => {
    const done = ctx.sqlite.transaction(() => ensureDbSchema({ sqlite: ctx.sqlite })(dbSchema));
    if (!done.ok) postError(ctx.post, done.error);
  },

  export: (ctx, { requestId }) => {
    const file = ctx.sqlite.export();
    if (file.ok) ctx.post({ type: "onExport", requestId, file: file.value });
    else postError(ctx.post, file.error, { requestId });
  },
};
