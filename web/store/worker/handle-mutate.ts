// A page's writes: validated, applied in one transaction with the sync (or
// locally, for local-only tables), then the page's queries run again.

import { DbChange } from "../core/changes.ts";
import { ok, type Result } from "../core/result.ts";
import { postError, type Handlers } from "./context.ts";
import { postFailures, postRun, runQueries, type QueryRun } from "./handle-queries.ts";
import { applyLocalOnlyChange, isLocalOnlyTable } from "./local-only.ts";
import type { DbWorkerError } from "./messages.ts";

export const mutateHandlers: Pick<Handlers, "mutate"> = {
  mutate: (ctx, message) => {
    if (ctx.wasReset) {
      postError(ctx.post, { type: "StoreResetError" });
      return;
    }
    const changes: DbChange[] = [];
    for (const change of message.changes) {
      const valid = DbChange.fromUnknown(change);
      if (!valid.ok) {
        postError(ctx.post, valid.error);
        return;
      }
      changes.push(valid.value);
    }
    // The patches are computed inside the transaction, so they show its writes,
    // but posted only after the commit: a rolled-back write shows nowhere.
    const done = ctx.sync.transaction((): Result<QueryRun, DbWorkerError> => {
      const synced: DbChange[] = [];
      const local = { sqlite: ctx.sqlite, ownerId: ctx.appOwner.id, time: ctx.deps.time };
      for (const change of changes) {
        if (!isLocalOnlyTable(change.table)) synced.push(change);
        else {
          const applied = applyLocalOnlyChange(local, change);
          if (!applied.ok) return applied;
        }
      }
      if (synced.length > 0) {
        const applied = ctx.sync.applyChanges(synced);
        if (!applied.ok) return applied;
      }
      return ok(runQueries(ctx, message.tabId, message.subscribedQueries, new Set(changes.map((change) => change.table))));
    });
    if (!done.ok) {
      postError(ctx.post, done.error);
      return;
    }
    done.value.commit();
    postRun(ctx, message.tabId, done.value, message.onCompleteIds, true);
    ctx.post({ type: "refreshQueries", tabId: message.tabId });
    postFailures(ctx, done.value.failures);
  },
};
