// Devices of one owner, each a store worker on its own in-memory database,
// reconciled through the real relay over loopback: whatever they write, cut
// off or restarted, they end up equal.
import fc from "fast-check";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { DbChange, DbSchema } from "../core/changes.ts";
import { createId, type Id } from "../core/id.ts";
import { createRandomBytes } from "../core/random.ts";
import { getOrThrow } from "../core/result.ts";
import { sql } from "../core/sql.ts";
import { loadSqlite } from "../sync/apply-fixture.ts";
import { createAppOwner, mnemonicToOwnerSecret, ownerIdToOwnerIdBytes, type AppOwner } from "../sync/owner.ts";
import { createMessageBuilder, createTimestampsBlock, MessageType, SubscriptionFlag } from "../sync/protocol.ts";
import { relayBuilt, sharedRelaysBuilt, startRelay, startSharedRelays, type RelayFixture, type SharedRelays } from "../sync/relay-fixture.ts";
import { InfiniteUpperBound, RangeType, type Fingerprint } from "../sync/timestamp-storage.ts";
import { createTimestamp, type Millis } from "../sync/timestamp.ts";
import { isClockWrong } from "../sync/sync-status.ts";
import { startRelayDevice, type RelayDevice } from "./relay-device-fixture.ts";

beforeAll(loadSqlite, 60_000);

const schema: DbSchema = { tables: { notes: new Set(["body", "n"]) }, indexes: [] };
const budgets = { rangesMaxSize: 2000, totalMaxSize: 20_000 };
const retryOptions = { initialDelay: 20, maxDelay: 200 };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const until = async (condition: () => boolean | Promise<boolean>, what: string, ms = 15_000) => {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(30);
  }
};

const notes = (d: RelayDevice) =>
  JSON.stringify(getOrThrow(d.sqlite.exec(sql`select * from notes order by id;`)).rows);

/**
 * Whether the relay's whole set sums to `fingerprint`: a Request of one
 * Fingerprint range is answered only on a mismatch, and the relay answers a
 * connection's messages in order, so the reply to a probe that always gets
 * one comes first when the fingerprints differ.
 */
async function relayMatches(url: string, owner: AppOwner, fingerprint: Fingerprint): Promise<boolean> {
  const socket = new WebSocket(url);
  socket.binaryType = "arraybuffer";
  await new Promise((resolve, reject) => {
    socket.once("open", resolve);
    socket.once("error", reject);
  });
  const replies: Uint8Array[] = [];
  socket.on("message", (data: ArrayBuffer) => replies.push(new Uint8Array(data)));
  const check = createMessageBuilder(ownerIdToOwnerIdBytes(owner.id), { messageType: MessageType.Request });
  check.addRange({ type: RangeType.Fingerprint, upperBound: InfiniteUpperBound, fingerprint });
  const probeOwner = new Uint8Array(16).fill(0xee) as ReturnType<typeof ownerIdToOwnerIdBytes>;
  const probe = createMessageBuilder(probeOwner, { messageType: MessageType.Request, subscriptionFlag: SubscriptionFlag.None });
  const block = createTimestampsBlock();
  block.add(createTimestamp({ millis: 1 as Millis }));
  probe.addRange({ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: block });
  socket.send(check.unwrap());
  socket.send(probe.unwrap());
  await until(() => replies.length > 0, "the relay's answer");
  socket.close();
  // Byte 1 to 16 is the owner id.
  return replies[0]![1] === 0xee;
}

/** Where the devices connect, which relay processes must hold their set, and how a relay goes down and up. */
interface RelaySetup {
  readonly url: string;
  readonly processes: () => readonly string[];
  readonly restart: () => Promise<void>;
}

async function converged(relay: RelaySetup, devices: readonly RelayDevice[]): Promise<boolean> {
  if (!devices.every((d) => d.isOpen())) return false;
  const first = devices[0]!;
  const rows = notes(first);
  const index = first.index();
  if (index.fingerprint === null) return false;
  for (const d of devices.slice(1)) {
    const other = d.index();
    if (notes(d) !== rows || other.size !== index.size || Buffer.compare(other.fingerprint!, index.fingerprint) !== 0) return false;
  }
  for (const url of relay.processes()) if (!(await relayMatches(url, first.owner, index.fingerprint))) return false;
  return true;
}

type Step =
  | { readonly kind: "write"; readonly device: number; readonly note: number; readonly body: string; readonly insert: boolean }
  | { readonly kind: "delete"; readonly device: number; readonly note: number }
  | { readonly kind: "batch"; readonly device: number; readonly count: number }
  | { readonly kind: "partition" | "heal"; readonly device: number }
  | { readonly kind: "restart" }
  | { readonly kind: "wait"; readonly ms: number };

const stepArbitrary = (devices: number): fc.Arbitrary<Step> => {
  const device = fc.integer({ min: 0, max: devices - 1 });
  const note = fc.integer({ min: 0, max: 3 });
  return fc.oneof(
    { weight: 5, arbitrary: fc.record({ kind: fc.constant("write" as const), device, note, body: fc.string({ maxLength: 8 }), insert: fc.boolean() }) },
    { weight: 1, arbitrary: fc.record({ kind: fc.constant("delete" as const), device, note }) },
    { weight: 1, arbitrary: fc.record({ kind: fc.constant("batch" as const), device, count: fc.integer({ min: 1, max: 120 }) }) },
    { weight: 2, arbitrary: fc.record({ kind: fc.constantFrom("partition" as const, "heal" as const), device }) },
    { weight: 1, arbitrary: fc.record({ kind: fc.constant("restart" as const) }) },
    { weight: 2, arbitrary: fc.record({ kind: fc.constant("wait" as const), ms: fc.integer({ min: 0, max: 150 }) }) },
  );
};

const scenario = fc.integer({ min: 2, max: 3 }).chain((devices) =>
  fc.record({ devices: fc.constant(devices), steps: fc.array(stepArbitrary(devices), { minLength: 1, maxLength: 14 }) }),
);

const noteIds: Id[] = Array.from({ length: 4 }, () => createId());
const randomBytes = createRandomBytes();

const change = (step: Step & { kind: "write" | "delete" }, n: number): DbChange =>
  ({
    table: "notes",
    id: noteIds[step.note]!,
    values: step.kind === "write" ? { body: step.body, n } : {},
    isInsert: step.kind === "write" && step.insert,
    isDelete: step.kind === "delete" ? true : null,
  }) as DbChange;

/** Whatever the devices write, cut off or restarted, they end up equal, and so do the relay processes. */
async function convergeProperty(setup: RelaySetup): Promise<void> {
  const traffic: string[] = [];
  await fc.assert(
    fc.asyncProperty(scenario, async ({ devices: count, steps }) => {
      // A fresh owner per run keeps runs apart on the one relay.
      const owner = createAppOwner(randomBytes.create(32));
      const devices = await Promise.all(
        Array.from({ length: count }, () => startRelayDevice({ url: setup.url, schema, owner, budgets, retryOptions })),
      );
      try {
        let n = 0;
        for (const step of steps) {
          if (step.kind === "write" || step.kind === "delete") devices[step.device]!.mutate([change(step, n++)]);
          else if (step.kind === "batch")
            devices[step.device]!.mutate(
              Array.from({ length: step.count }, () => ({ table: "notes", id: createId(), values: { body: "b".repeat(40), n: n++ }, isInsert: true, isDelete: null }) as unknown as DbChange),
            );
          else if (step.kind === "partition") devices[step.device]!.partition();
          else if (step.kind === "heal") devices[step.device]!.heal();
          else if (step.kind === "restart") await setup.restart();
          else if (step.kind === "wait") await sleep(step.ms);
        }
        for (const d of devices) d.heal();
        await until(() => converged(setup, devices), "the devices to converge", 8000);
        for (const d of devices) expect(d.out.filter((m) => m.type === "onError")).toEqual([]);
        traffic.push(devices.map((d) => `${d.traffic.messages} messages, ${d.traffic.bytes} B`).join(" | "));
      } finally {
        for (const d of devices) d.dispose();
      }
    }),
    { seed: 20240611, numRuns: 6, interruptAfterTimeLimit: 40_000 },
  );
  console.log(`sent per run and device:\n${traffic.join("\n")}`);
}

const relayOptions = { maxMessageBytes: budgets.totalMaxSize, maxRangesBytes: budgets.rangesMaxSize };

describe.skipIf(!relayBuilt())("devices of one owner through the real relay", () => {
  let relay: RelayFixture;
  beforeAll(async () => {
    relay = await startRelay(relayOptions);
  });
  afterAll(() => relay.remove());

  const setup = (): RelaySetup => ({ url: relay.url, processes: () => [relay.url], restart: () => relay.restart() });

  test("converge after random writes, conflicts, partitions and relay restarts", async () => {
    await convergeProperty(setup());
  }, 90_000);

  const minute = 60_000;
  const day = 86_400_000;
  const note = (d: RelayDevice, id: Id) => getOrThrow(d.sqlite.exec(sql`select "body", "n" from notes where "id" = ${id};`)).rows[0];
  const insert = (d: RelayDevice, id: Id, body: string, n: number) =>
    d.mutate([{ table: "notes", id, values: { body, n }, isInsert: true, isDelete: null } as unknown as DbChange]);
  const update = (d: RelayDevice, id: Id, values: Record<string, string | number>) =>
    d.mutate([{ table: "notes", id, values, isInsert: false, isDelete: null } as unknown as DbChange]);
  const errorsOf = (d: RelayDevice) => d.out.filter((m) => m.type === "onError").map((m) => (m.error as { type?: string }).type);

  // B's clock is wrong by more than the limit while it works with the others:
  // B says so, and nothing of what anyone typed meanwhile is lost once it is set right.
  test.each([
    { clock: "10 minutes behind", offset: -10 * minute },
    { clock: "10 minutes ahead", offset: 10 * minute },
    { clock: "a day ahead", offset: day },
  ])("three devices, B's clock $clock: B tells it, and all converge with every edit once it is set right", async ({ offset }) => {
    const owner = createAppOwner(randomBytes.create(32));
    const start = (clockOffsetMs = 0) => startRelayDevice({ url: relay.url, schema, owner, budgets, retryOptions, clockOffsetMs });
    const [a, b, c] = await Promise.all([start(), start(offset), start()]);
    const shared = createId();
    const fromB = createId();
    try {
      await until(() => a.isOpen() && b.isOpen() && c.isOpen(), "the connections");
      await until(() => b.status()?.clockOffset !== undefined && b.status()?.clockOffset !== null, "B to read the relay's clock");
      expect(Math.abs(b.status()!.clockOffset! - offset)).toBeLessThan(2000);
      expect(isClockWrong(b.status()!)).toBe(true);
      expect(isClockWrong(a.status() ?? { clockOffset: null, maxDrift: 300_000 })).toBe(false);

      insert(a, shared, "soup from A", 1);
      await until(() => note(b, shared) !== undefined, "A's note to reach B");
      update(b, shared, { n: 2 });
      insert(b, fromB, "bread from B", 3);
      await until(() => note(c, fromB) !== undefined && note(a, fromB) !== undefined, "B's note to reach A and C");
      // An edit A makes offline, after B's, and another while B's clock is still wrong.
      a.partition();
      update(a, shared, { body: "soup from A, edited offline" });
      update(b, fromB, { body: "bread from B, edited while wrong" });

      b.setClockOffset(0);
      a.heal();
      await until(() => !isClockWrong(b.status()!), "B to see its clock set right", 10_000);
      update(b, fromB, { n: 4 });
      await until(async () => (await converged(setup(), [a, b, c])) && note(a, fromB)?.n === 4, "all three to converge", 60_000);
      for (const d of [a, b, c]) {
        expect(note(d, shared)).toEqual({ body: "soup from A, edited offline", n: 2 });
        expect(note(d, fromB)).toEqual({ body: "bread from B, edited while wrong", n: 4 });
      }
      for (const d of [a, b, c]) expect(errorsOf(d)).toEqual([]);
    } finally {
      for (const d of [a, b, c]) d.dispose();
    }
  }, 90_000);

  // B typed while cut off with a clock a day fast, so its changes carry stamps a
  // day ahead; its clock is then set right. Its writes go on, the changes reach
  // the others stamped anew, and a later edit on A is not buried under them.
  test("changes stamped a day ahead while offline are stamped anew, and a later edit elsewhere wins over them", async () => {
    const owner = createAppOwner(randomBytes.create(32));
    const a = await startRelayDevice({ url: relay.url, schema, owner, budgets, retryOptions });
    const b = await startRelayDevice({ url: relay.url, schema, owner, budgets, retryOptions, clockOffsetMs: day, partitioned: true });
    const id = createId();
    try {
      insert(b, id, "typed a day ahead", 1);
      await until(() => note(b, id) !== undefined, "B's note to be saved");
      b.setClockOffset(0);
      // The stored clock is a day ahead of the wall clock now: writing still works.
      update(b, id, { n: 2 });
      await until(() => note(b, id)?.n === 2, "B's write after the clock was set right");
      b.heal();
      await until(() => note(a, id)?.n === 2, "B's changes to reach A", 30_000);
      update(a, id, { body: "edited on A afterwards" });
      await until(async () => (await converged(setup(), [a, b])) && note(b, id)?.body === "edited on A afterwards", "A's later edit to reach B", 30_000);
      for (const d of [a, b]) expect(note(d, id)).toEqual({ body: "edited on A afterwards", n: 2 });
      const createdAt = getOrThrow(b.sqlite.exec(sql`select "createdAt" from notes where "id" = ${id};`)).rows[0]!.createdAt as string;
      expect(Math.abs(Date.parse(createdAt) - Date.now())).toBeLessThan(minute);
      for (const d of [a, b]) expect(errorsOf(d)).toEqual([]);
      expect(b.status()).toMatchObject({ reach: "connected", refused: null });
      expect(b.status()!.lastSyncedAt).toBeGreaterThan(Date.now() - minute);
    } finally {
      a.dispose();
      b.dispose();
    }
  }, 60_000);

  // With a relay that does not tell its time the device judges by its own clock:
  // a change stamped a day ahead is refused, kept, the refusal told, and sent
  // again by itself once the clock is set right, stamped anew.
  test("a refused change is kept and goes through once the clock is set right, without the relay's time", async () => {
    const owner = createAppOwner(randomBytes.create(32));
    const a = await startRelayDevice({ url: relay.url, schema, owner, budgets, retryOptions });
    const b = await startRelayDevice({ url: relay.url, schema, owner, budgets, retryOptions, clockOffsetMs: day, relayClock: false });
    const id = createId();
    try {
      await until(() => a.isOpen() && b.isOpen(), "the connections");
      insert(b, id, "typed while a day ahead", 1);
      await until(() => b.status()?.refused === "write", "the refusal to be told");
      await sleep(500);
      expect(note(a, id)).toBeUndefined();
      b.setClockOffset(0);
      await until(() => note(a, id) !== undefined, "the kept change to go through", 30_000);
      expect(note(a, id)).toEqual({ body: "typed while a day ahead", n: 1 });
      await until(() => b.status()?.refused === null, "the refusal to be cleared", 10_000);
    } finally {
      a.dispose();
      b.dispose();
    }
  }, 60_000);

  // What the status says when the device cannot sync, and how soon it syncs
  // again: a relay back after an outage is dialled within 5 s although the
  // back-off (here 20 s and more) would wait longer.
  test("the status tells an unreachable relay and a refused token; a relay back is dialled within 5 s", async () => {
    const owner = createAppOwner(randomBytes.create(32));
    const guarded = await startRelay({ ...relayOptions, token: "right token" });
    const down = await startRelay(relayOptions);
    const slow = { initialDelay: 20_000, maxDelay: 60_000 };
    const wrong = await startRelayDevice({ url: `${guarded.url}/?token=wrong`, schema, owner, budgets, retryOptions: { initialDelay: 100, maxDelay: 200 } });
    const a = await startRelayDevice({ url: down.url, schema, owner, budgets, retryOptions: slow });
    try {
      await until(() => wrong.status()?.reach === "refused", "the refused token to show", 10_000);
      expect(wrong.status()!.lastSyncedAt).toBeNull();

      await until(() => a.isOpen() && a.status()?.lastSyncedAt !== null, "A to sync");
      await down.stop();
      await until(() => a.status()?.reach === "unreachable", "the outage to show", 30_000);
      insert(a, createId(), "written while the relay is down", 1);
      await down.restart();
      const back = Date.now();
      await until(() => a.isOpen(), "A to reconnect", 10_000);
      expect(Date.now() - back).toBeLessThan(5_500);
      await until(() => a.status()?.reach === "connected" && a.index().size === 1, "A to sync again");
      await until(async () => relayMatches(down.url, owner, a.index().fingerprint!), "the relay to hold what A wrote meanwhile");
    } finally {
      wrong.dispose();
      a.dispose();
      await guarded.remove();
      await down.remove();
    }
  }, 60_000);

  test("a device restored from the phrase on an empty database receives everything", async () => {
    const owner = createAppOwner(randomBytes.create(32));
    const a = await startRelayDevice({ url: relay.url, schema, owner, budgets, retryOptions });
    const restored = createAppOwner(mnemonicToOwnerSecret(owner.mnemonic!));
    try {
      await until(() => a.isOpen(), "A's connection");
      a.mutate(Array.from({ length: 300 }, (_, i) => ({ table: "notes", id: createId(), values: { body: `note ${i}`, n: i }, isInsert: true, isDelete: null }) as unknown as DbChange));
      await until(async () => relayMatches(relay.url, owner, a.index().fingerprint!), "the relay to hold A's notes");
      const b = await startRelayDevice({ url: relay.url, schema, owner: restored, budgets, retryOptions });
      try {
        await until(() => b.index().size === 300, "B to receive everything");
        expect(notes(b)).toEqual(notes(a));
        expect(b.out.some((m) => m.type === "refreshQueries" && m.tabId === undefined)).toBe(true);
      } finally {
        b.dispose();
      }
    } finally {
      a.dispose();
    }
  }, 30_000);
});

describe.skipIf(!sharedRelaysBuilt())("devices of one owner on two relay processes over PostgreSQL", () => {
  let relays: SharedRelays | string;
  beforeAll(async () => {
    relays = await startSharedRelays(relayOptions);
  }, 60_000);
  afterAll(async () => {
    if (typeof relays !== "string") await relays.remove();
  });

  test("converge through a balancer while processes are killed mid-stream", async ({ skip }) => {
    if (typeof relays === "string") return skip(relays);
    const shared = relays;
    // A restart kills one process with SIGKILL; its devices reconnect through the balancer to whichever is up.
    await convergeProperty({ url: shared.url, processes: shared.backends, restart: shared.killOne });
  }, 90_000);
});
