// The page's view of the store worker's messages, until the worker's own
// message module is on this branch; the names and shapes are the worker's.

import type { AppOwner } from "../sync/owner.ts";
import type { DbChange, DbSchema } from "./changes.ts";
import type { Id } from "./id.ts";
import type { Mnemonic } from "./refinements.ts";
import type { SqliteQuery, SqliteRow } from "./sqlite.ts";
import type { Brand } from "./type.ts";

export type Query = string & Brand<"Query">;

export type QueryPatch =
  | { readonly op: "replaceAll"; readonly value: readonly SqliteRow[] }
  | { readonly op: "replaceAt"; readonly index: number; readonly value: SqliteRow };

export interface QueryPatches {
  readonly query: Query;
  readonly patches: readonly QueryPatch[];
}

export interface Transport {
  readonly type: "WebSocket";
  readonly url: string;
}

export interface SyncOwner {
  readonly id: string;
  readonly encryptionKey: Uint8Array;
  readonly writeKey?: Uint8Array;
  readonly transports?: readonly Transport[];
}

export interface DbWorkerConfig {
  readonly name: string;
  readonly transports: readonly Transport[];
  readonly maxDrift: number;
  readonly enableLogging: boolean;
  readonly externalAppOwner?: AppOwner;
  readonly inMemory?: boolean;
  readonly encryptionKey?: Uint8Array;
}

export type DbWorkerInput =
  | { readonly type: "init"; readonly config: DbWorkerConfig; readonly dbSchema: DbSchema }
  | { readonly type: "getAppOwner" }
  | { readonly type: "query"; readonly tabId: Id; readonly queries: readonly Query[] }
  | {
      readonly type: "mutate";
      readonly tabId: Id;
      readonly changes: readonly DbChange[];
      readonly onCompleteIds: readonly Id[];
      readonly subscribedQueries: readonly Query[];
    }
  | {
      readonly type: "reset";
      readonly onCompleteId: Id;
      readonly reload: boolean;
      readonly restore?: { readonly mnemonic: Mnemonic; readonly dbSchema: DbSchema };
    }
  | { readonly type: "ensureDbSchema"; readonly dbSchema: DbSchema }
  | { readonly type: "export"; readonly onCompleteId: Id }
  | { readonly type: "useOwner"; readonly owner: SyncOwner; readonly use: boolean };

export type DbWorkerOutput =
  | { readonly type: "onError"; readonly error: unknown }
  | { readonly type: "onGetAppOwner"; readonly appOwner: AppOwner }
  | {
      readonly type: "onQueryPatches";
      readonly tabId: Id;
      readonly queryPatches: readonly QueryPatches[];
      readonly onCompleteIds: readonly Id[];
    }
  | { readonly type: "refreshQueries"; readonly tabId?: Id }
  | { readonly type: "onReset"; readonly onCompleteId: Id; readonly reload: boolean }
  | { readonly type: "onExport"; readonly onCompleteId: Id; readonly file: Uint8Array };

export interface DbWorker {
  readonly postMessage: (message: DbWorkerInput) => void;
  readonly onMessage: (callback: (message: DbWorkerOutput) => void) => void;
}

const hex = (bytes: Uint8Array): string => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");

export const createQueryKey = (query: SqliteQuery): Query => {
  const parameters = query.parameters.map((p) => (p instanceof Uint8Array ? ["b", hex(p)] : ["j", p]));
  const options = Object.entries(query.options ?? {})
    .filter(([, value]) => value !== undefined)
    .sort(([a], [b]) => a.localeCompare(b));
  return JSON.stringify([query.sql, parameters, options]) as Query;
};
