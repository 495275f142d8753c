// A convergence property of the whole application model: devices of one owner,
// each the real store (page instance and worker) on its own database, synced
// through the real relay, doing what people do through the model's own
// functions, while they are cut off, reloaded, the relay restarted and their
// clocks set wrong within and beyond the drift limit. After healing and setting
// the clocks right every device must hold the same rows, and every intent that
// must survive must have: no line lost, none brought back, none duplicated.
import { settled, storeWithWorker } from "../store/client/quenli-fixture.ts";
import { createConsole } from "../store/core/console.ts";
import { getOrThrow, sql } from "../store/core/index.ts";
import { createSqliteDriver } from "../store/core/sqlite-driver.ts";
import { createSqlite, type Sqlite, type SqliteDriver } from "../store/core/sqlite.ts";
import type { AppOwner } from "../store/sync/owner.ts";
import { globalTimers } from "../store/sync/retry.ts";
import { createRelaySync } from "../store/sync/sync.ts";
import { createStoreSyncPort } from "../store/sync/worker-sync.ts";
import { createRelayLink } from "../store/worker/relay-device-fixture.ts";
import { addGroceryItem, createGroceryList } from "../ui/groceries/grocery-data.ts";
import { addMealPlanItem, createMonthMealPlan } from "../ui/planning/meal-plan-data.ts";
import { addRecipeTag, createRecipe, deleteRecipe, syncIngredientLinesNow, updateRecipe } from "./recipes.ts";
import { appSchema, type GroceryListId, type MealPlanId, type RecipeId } from "./schema.ts";
import type { AppStore } from "./store-setup.ts";
import { createTime } from "../store/core/time.ts";
import type { DateKey } from "../ui/planning/days.ts";

const minute = 60_000;
/** Clock offsets a device may be given: right, within the drift limit, and beyond it both ways. */
export const clockOffsets = [0, 0, 2 * minute, -3 * minute, 10 * minute, -10 * minute, 86_400_000] as const;

interface AppDevice {
  readonly name: string;
  store: AppStore;
  readonly sqlite: Sqlite;
  readonly partition: () => void;
  readonly heal: () => void;
  readonly isOpen: () => boolean;
  /** Runs `act` with what the relay sends held back: the person acts on the list as they see it. */
  readonly still: <T>(act: () => Promise<T>) => Promise<T>;
  readonly setClockOffset: (ms: number) => void;
  /** The page goes away and comes back: a new store instance and worker on the same database. */
  readonly reload: () => Promise<void>;
  readonly dispose: () => void;
  /** The kinds of error every worker of this device reported. */
  readonly errors: () => string[];
}

const retryOptions = { initialDelay: 20, maxDelay: 300 };

async function startAppDevice(url: string, owner: AppOwner, name: string): Promise<AppDevice> {
  let driver: SqliteDriver | null = null;
  let opened: (driver: SqliteDriver) => void = () => undefined;
  const driverOpened = new Promise<SqliteDriver>((resolve) => (opened = resolve));
  let clockOffset = 0;
  let partitioned = false;
  const time = createTime(() => Date.now() + clockOffset);
  const links: ReturnType<typeof createRelayLink>[] = [];
  const open = () => {
    const link = createRelayLink({ partitioned });
    links.push(link);
    const fixture = storeWithWorker(
      appSchema,
      // A name per page load: instances are kept by name, and the driver below is the one database anyway.
      { name: `${name}r${links.length}`, transports: [{ type: "WebSocket", url }], externalAppOwner: owner, inMemory: true },
      {
        time,
        createSqliteDriver: async (n, options) => {
          driver ??= await createSqliteDriver(n, options);
          opened(driver);
          return driver;
        },
        sync: createStoreSyncPort(createRelaySync({ createSocket: link.createSocket, fetchRelayTime: link.fetchRelayTime, timers: globalTimers, retryOptions })),
      },
    );
    fixtures.push(fixture);
    return fixture.quenli as AppStore;
  };
  const fixtures: { readonly received: readonly { readonly type: string; readonly error?: unknown }[] }[] = [];
  const current = () => links.at(-1)!;
  const store = open();
  const first = await driverOpened;
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver: async () => first, console: createConsole() })(name));
  await store.exportDatabase();
  const device: AppDevice = {
    name,
    store,
    sqlite,
    partition: () => {
      partitioned = true;
      current().partition();
    },
    heal: () => {
      partitioned = false;
      current().heal();
    },
    isOpen: () => current().isOpen(),
    still: async (act) => {
      const link = current();
      link.hold();
      try {
        await settled(device.store);
        return await act();
      } finally {
        link.release();
      }
    },
    setClockOffset: (ms) => {
      clockOffset = ms;
    },
    reload: async () => {
      // The old worker ends: its connection goes and never comes back.
      current().partition();
      device.store = open();
      await device.store.exportDatabase();
    },
    errors: () => fixtures.flatMap((f) => f.received.filter((m) => m.type === "onError").map((m) => JSON.stringify(m.error).slice(0, 300))),
    dispose: () => {
      for (const link of links) link.partition();
      driver?.dispose();
    },
  };
  return device;
}

/** Where the devices connect and how the relay goes down and up. */
export interface PropertyRelay {
  readonly url: string;
  readonly restart: () => Promise<void>;
}

export interface PropertyResult {
  readonly steps: number;
  readonly violations: readonly string[];
}

type Random = () => number;

const tables = ["recipes", "ingredients", "recipeTags", "groceryLists", "groceryItems", "mealPlans", "mealPlanItems"] as const;

/** Every synced row of the tables the property touches, as the device holds them. */
const dump = (d: AppDevice): string =>
  JSON.stringify(tables.map((t) => getOrThrow(d.sqlite.exec({ sql: `select * from "${t}" order by "id";`, parameters: [] })).rows));

const liveRows = (d: AppDevice, table: string) => {
  const rows = d.sqlite.exec({ sql: `select * from "${table}" where "isDeleted" is not 1 order by "id";`, parameters: [] });
  if (!rows.ok) throw new Error(JSON.stringify(rows.error).slice(0, 500));
  return rows.value.rows;
};

const linesOf = (d: AppDevice, recipeId: string): string[] =>
  getOrThrow(
    d.sqlite.exec(sql`select "item" from "ingredients" where "recipeId" = ${recipeId} and "isDeleted" is not 1 and "item" is not null order by "position" is null, "position", "createdAt", "createdTimestamp", "id";`),
  ).rows.map((r) => r.item as string);

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** What the users meant, across all devices, to be checked once all is healed. */
interface Intents {
  readonly recipes: Set<string>;
  readonly deletedRecipes: Set<string>;
  /** Line text → its recipe; texts are never reused. */
  readonly lines: Map<string, string>;
  /** Lines deleted, or edited into another text. */
  readonly removedLines: Set<string>;
  /** Texts whose survival depends on who wrote last (concurrent edits of one line, an edit and a delete). */
  readonly contested: Set<string>;
  /** Line text → the texts it was edited into. */
  readonly editedInto: Map<string, string[]>;
  readonly tags: Map<string, string>;
  readonly removedTags: Set<string>;
  readonly groceryItems: Set<string>;
  readonly meals: Map<string, string>;
  readonly unscheduled: Set<string>;
}

/**
 * Runs `steps` random user actions and events on `count` devices of a fresh
 * owner, heals everything and checks the outcome. Violations are described,
 * never thrown, so a long run can count them.
 */
export async function runConvergence(
  relay: PropertyRelay,
  owner: AppOwner,
  options: { readonly seed: number; readonly steps: number; readonly devices?: number; readonly random: (seed: number) => Random; readonly settleMs?: number },
): Promise<PropertyResult> {
  const random = options.random(options.seed);
  const pick = <T>(items: readonly T[]): T | undefined => (items.length === 0 ? undefined : items[Math.floor(random() * items.length)]);
  const devices: AppDevice[] = [];
  for (let i = 0; i < (options.devices ?? 3); i++) devices.push(await startAppDevice(relay.url, owner, `Property${options.seed}x${i}${Math.floor(random() * 1e9)}`));
  let serial = 0;
  const fresh = (what: string) => `${what} ${options.seed}·${++serial} é`;
  const intents: Intents = {
    recipes: new Set(),
    deletedRecipes: new Set(),
    lines: new Map(),
    removedLines: new Set(),
    contested: new Set(),
    editedInto: new Map(),
    tags: new Map(),
    removedTags: new Set(),
    groceryItems: new Set(),
    meals: new Map(),
    unscheduled: new Set(),
  };
  const violations: string[] = [];
  const trace: string[] = [];
  try {
    // One grocery list and one meal plan, made on the first device and seen by all, as after a first day of use.
    const first = devices[0]!;
    const listId = createGroceryList(first.store, "Weekly shop");
    const planId = createMonthMealPlan(first.store, 2026, 11);
    const seen = await waitFor(() => devices.every((d) => liveRows(d, "mealPlans").length === 1 && liveRows(d, "groceryLists").length === 1), 20_000);
    if (!seen) violations.push("the starting list and plan did not reach every device");

    const liveRecipe = (d: AppDevice): string | undefined => pick(liveRows(d, "recipes").map((r) => r.id as string));
    // A text whose line another device changed meanwhile survives only if its
    // writer wrote last; so do the texts it was edited into later.
    const contest = (text: string) => {
      if (intents.contested.has(text)) return;
      intents.contested.add(text);
      for (const next of intents.editedInto.get(text) ?? []) contest(next);
    };
    const removeLine = (text: string) => {
      for (const next of intents.editedInto.get(text) ?? []) contest(next);
      intents.removedLines.add(text);
    };

    for (let step = 0; step < options.steps; step++) {
      const d = pick(devices)!;
      const r = random();
      // What this device's writes so far did, so that it acts on what its person sees.
      await settled(d.store);
      if (r < 0.08) {
        const id = createRecipe(d.store);
        updateRecipe(d.store, id, { title: fresh("Recipe") });
        intents.recipes.add(id);
      } else if (r < 0.12) {
        const id = liveRecipe(d);
        if (id !== undefined) updateRecipe(d.store, id as RecipeId, { title: fresh("Renamed") });
      } else if (r < 0.14) {
        const id = liveRecipe(d);
        if (id !== undefined) {
          await deleteRecipe(d.store, id as RecipeId);
          intents.deletedRecipes.add(id);
        }
      } else if (r < 0.44) {
        // The ingredient list, as the editor changes it: add, edit, move or delete one line.
        const id = liveRecipe(d);
        if (id === undefined) continue;
        await d.still(async () => {
          const lines = linesOf(d, id);
          const kind = lines.length === 0 ? 0 : Math.floor(random() * 4);
          const at = Math.floor(random() * (lines.length + (kind === 0 ? 1 : 0)));
          const next = [...lines];
          if (kind === 0) {
            const text = fresh("line");
            next.splice(at, 0, text);
            intents.lines.set(text, id);
          } else if (kind === 1) {
            const text = fresh("edited");
            const old = next[at]!;
            next[at] = text;
            intents.lines.set(text, id);
            const stale = intents.removedLines.has(old) || intents.contested.has(old);
            removeLine(old);
            intents.editedInto.set(old, [...(intents.editedInto.get(old) ?? []), text]);
            if (stale) contest(text);
          } else if (kind === 2) {
            const [moved] = next.splice(at, 1);
            next.splice(Math.floor(random() * (next.length + 1)), 0, moved!);
          } else {
            removeLine(next.splice(at, 1)[0]!);
          }
          trace.push(`${d.name} lines of ${id}: ${JSON.stringify(lines)} -> ${JSON.stringify(next)}`);
          getOrThrow(await syncIngredientLinesNow(d.store, id as RecipeId, next));
          await settled(d.store);
        });
      } else if (r < 0.52) {
        const id = liveRecipe(d);
        if (id === undefined) continue;
        const tag = fresh("tag");
        addRecipeTag(d.store, { recipeId: id, tag });
        intents.tags.set(tag, id);
      } else if (r < 0.56) {
        const tag = pick(liveRows(d, "recipeTags"));
        if (tag !== undefined) {
          d.store.update("recipeTags", { id: tag.id as never, isDeleted: 1 });
          intents.removedTags.add(tag.tag as string);
        }
      } else if (r < 0.62) {
        intents.groceryItems.add(addGroceryItem(d.store, (name) => name, listId as GroceryListId, fresh("item")));
      } else if (r < 0.68) {
        // Check, rename or move (to another aisle) one item.
        const item = pick(liveRows(d, "groceryItems"));
        if (item === undefined) continue;
        const how = Math.floor(random() * 3);
        const change = how === 0 ? { isChecked: item.isChecked === 1 ? 0 : 1 } : how === 1 ? { item: fresh("renamed item") } : { aisle: pick(["Produce", "Dairy", "Bakery", "Épicerie"])! };
        d.store.update("groceryItems", { id: item.id as never, ...change } as never);
      } else if (r < 0.73) {
        const id = liveRecipe(d);
        if (id === undefined || liveRows(d, "mealPlans").length === 0) continue;
        const meal = addMealPlanItem(d.store, { mealPlanId: planId as MealPlanId, recipeId: id as RecipeId, date: `2026-12-${String(1 + Math.floor(random() * 28)).padStart(2, "0")}` as DateKey, mealType: pick(["breakfast", "lunch", "dinner"])! });
        intents.meals.set(meal, id);
      } else if (r < 0.76) {
        const meal = pick(liveRows(d, "mealPlanItems"));
        if (meal !== undefined) {
          d.store.update("mealPlanItems", { id: meal.id as never, isDeleted: 1 });
          intents.unscheduled.add(meal.id as string);
        }
      } else if (r < 0.83) {
        const cut = random() < 0.5;
        trace.push(`${d.name} ${cut ? "partition" : "heal"}`);
        if (cut) d.partition();
        else d.heal();
      } else if (r < 0.86) {
        const offset = pick(clockOffsets)!;
        trace.push(`${d.name} clock ${offset}`);
        d.setClockOffset(offset);
      } else if (r < 0.88) {
        trace.push(`${d.name} reload`);
        await d.reload();
      } else if (r < 0.89) {
        trace.push(`relay restart`);
        await relay.restart();
      } else {
        await sleep(Math.floor(random() * 40));
      }
    }

    for (const d of devices) {
      d.heal();
      d.setClockOffset(0);
    }
    const converged = await waitFor(() => devices.every((d) => d.isOpen()) && new Set(devices.map(dump)).size === 1, options.settleMs ?? 60_000, 2000);
    if (!converged && process.env.SORBEL_PROPERTY_TRACE === "1") {
      const rowsOf = (d: AppDevice) => new Set(tables.flatMap((t) => getOrThrow(d.sqlite.exec({ sql: `select '${t}' as t, * from "${t}";`, parameters: [] })).rows.map((r) => JSON.stringify(r))));
      const base = rowsOf(devices[0]!);
      for (const d of devices.slice(1)) {
        const other = rowsOf(d);
        console.log(`${d.name} lacks`, [...base].filter((r) => !other.has(r)).slice(0, 4), "has more", [...other].filter((r) => !base.has(r)).slice(0, 4));
      }
    }
    if (!converged)
      violations.push(`the devices did not converge: ${devices.map((d) => `${d.name} ${liveRows(d, "ingredients").length} lines, open ${d.isOpen()}, errors ${d.errors().join(" ")}`).join("; ")}`);
    violations.push(...checkIntents(devices[0]!, intents));
    // SORBEL_PROPERTY_TRACE=1 prints what happened when something went wrong.
    if (violations.length > 0 && process.env.SORBEL_PROPERTY_TRACE === "1") console.log(trace.join("\n"));
  } finally {
    for (const d of devices) d.dispose();
  }
  return { steps: options.steps, violations };
}

/** Waits until `done` holds, and has held for `steadyMs` (so a sync still under way is not taken for the end). */
async function waitFor(done: () => boolean, ms: number, steadyMs = 0): Promise<boolean> {
  const end = Date.now() + ms;
  let since: number | null = null;
  while (Date.now() < end) {
    if (done()) {
      since ??= Date.now();
      if (Date.now() - since >= steadyMs) return true;
    } else since = null;
    await sleep(50);
  }
  return false;
}

function checkIntents(d: AppDevice, intents: Intents): string[] {
  const violations: string[] = [];
  const live = (table: string) => liveRows(d, table);
  const liveRecipes = new Set(live("recipes").map((r) => r.id as string));
  for (const id of intents.recipes) if (!intents.deletedRecipes.has(id) && !liveRecipes.has(id)) violations.push(`recipe ${id} was lost`);
  for (const id of intents.deletedRecipes) if (liveRecipes.has(id)) violations.push(`deleted recipe ${id} came back`);

  const lines = live("ingredients");
  const count = new Map<string, number>();
  for (const line of lines) if (liveRecipes.has(line.recipeId as string)) count.set(line.item as string, (count.get(line.item as string) ?? 0) + 1);
  for (const [text, n] of count) if (n > 1) violations.push(`line "${text}" is there ${n} times`);
  for (const [text, recipeId] of intents.lines) {
    if (!liveRecipes.has(recipeId)) continue;
    const there = count.has(text);
    if (intents.removedLines.has(text) && there) violations.push(`removed line "${text}" came back`);
    if (!intents.removedLines.has(text) && !intents.contested.has(text) && !there) violations.push(`line "${text}" was lost`);
  }

  const tags = new Set(live("recipeTags").map((t) => t.tag as string));
  for (const [tag, recipeId] of intents.tags) {
    if (!liveRecipes.has(recipeId)) continue;
    if (intents.removedTags.has(tag) && tags.has(tag)) violations.push(`removed tag "${tag}" came back`);
    if (!intents.removedTags.has(tag) && !tags.has(tag)) violations.push(`tag "${tag}" was lost`);
  }

  const items = new Set(live("groceryItems").map((i) => i.id as string));
  for (const id of intents.groceryItems) if (!items.has(id)) violations.push(`grocery item ${id} was lost`);

  const meals = new Set(live("mealPlanItems").map((m) => m.id as string));
  for (const [id, recipeId] of intents.meals) {
    // A meal planned on one device while another deleted its recipe may stay: the delete did not know it.
    if (intents.deletedRecipes.has(recipeId)) continue;
    if (intents.unscheduled.has(id) && meals.has(id)) violations.push(`unscheduled meal ${id} came back`);
    if (!intents.unscheduled.has(id) && !meals.has(id)) violations.push(`meal ${id} was lost`);
  }
  return violations;
}
