import { describe, expect, test } from "vitest";
import type { SqliteDriver, SqliteDriverOptions, SqliteQuery } from "../core/sqlite.ts";
import { preparedDrivers } from "./prepared-driver.ts";

/** Drivers that record what was opened, read and let go. */
function recording(fail: ReadonlySet<string> = new Set()) {
  const log: string[] = [];
  let made = 0;
  const create = async (name: string, options: SqliteDriverOptions = {}): Promise<SqliteDriver> => {
    const id = `${name}${options.memory === true ? " (memory)" : ""} #${++made}`;
    log.push(`open ${id}`);
    if (fail.has(name)) throw new Error(`cannot open ${name}`);
    return {
      exec: (query: SqliteQuery) => {
        log.push(`read ${id}: ${query.sql}`);
        return { rows: [], changes: 0 };
      },
      dispose: () => void log.push(`close ${id}`),
    } as unknown as SqliteDriver;
  };
  return { log, create };
}

describe("a driver prepared ahead of init", () => {
  test("the first ask for the prepared store takes it, with its schema already read; later asks open anew", async () => {
    const { log, create } = recording();
    const drivers = preparedDrivers(create);
    drivers.prepare("Quenli");
    const first = await drivers.create("Quenli");
    expect(log).toEqual(["open Quenli #1", "read Quenli #1: select count(*) from sqlite_schema"]);
    const second = await drivers.create("Quenli");
    expect(second).not.toBe(first);
    expect(log.at(-1)).toBe("open Quenli #2");
  });

  test.each([
    ["another store", "Other", {}, ["open Quenli #1", "close Quenli #1", "open Other #2"]],
    ["the store in memory", "Quenli", { memory: true }, ["open Quenli #1", "close Quenli #1", "open Quenli (memory) #2"]],
  ])("asked for %s, it lets the prepared file go before opening", async (_case, name, options, expected) => {
    const { log, create } = recording();
    const drivers = preparedDrivers(create);
    drivers.prepare("Quenli");
    await drivers.create(name, options);
    expect(log.filter((line) => !line.startsWith("read"))).toEqual(expected);
  });

  test("a prepare once a driver was asked for, or a second prepare, opens nothing", async () => {
    const { log, create } = recording();
    const drivers = preparedDrivers(create);
    drivers.prepare("Quenli");
    drivers.prepare("Other");
    await drivers.create("Quenli");
    drivers.prepare("Quenli");
    expect(log.filter((line) => line.startsWith("open"))).toEqual(["open Quenli #1"]);
  });

  test("a prepared open that failed fails the ask that takes it, and the next ask tries again", async () => {
    const { log, create } = recording(new Set(["Broken"]));
    const drivers = preparedDrivers(create);
    drivers.prepare("Broken");
    await expect(drivers.create("Broken")).rejects.toThrow("cannot open Broken");
    await expect(drivers.create("Broken")).rejects.toThrow("cannot open Broken");
    expect(log).toEqual(["open Broken #1", "open Broken #2"]);
  });
});
