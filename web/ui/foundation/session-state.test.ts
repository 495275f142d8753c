// @vitest-environment jsdom
import { beforeEach, expect, test } from "vitest";
import {
  COOKING_STATE_KEY,
  NAV_STATE_KEY,
  SESSION_TTL_MS,
  clearCookingState,
  loadCookingStep,
  loadNavState,
  saveCookingState,
  saveNavState,
  type SessionEnv,
} from "./session-state.ts";

let now = 1_700_000_000_000;
const env: SessionEnv = { storage: () => window.localStorage, now: () => now };

beforeEach(() => {
  window.localStorage.clear();
  now = 1_700_000_000_000;
});

test.each([
  ["exactly four hours old is still valid", SESSION_TTL_MS, "/groceries?x=1"],
  ["four hours and 1 ms old is stale", SESSION_TTL_MS + 1, null],
])("nav state: %s", (_rule, age, expected) => {
  saveNavState("/groceries", "?x=1", env);
  now += age;
  expect(loadNavState(env)).toBe(expected);
  expect(window.localStorage.getItem(NAV_STATE_KEY) !== null).toBe(expected !== null);
});

test.each([
  ["exactly four hours old is still valid", SESSION_TTL_MS, 3],
  ["four hours and 1 ms old is stale", SESSION_TTL_MS + 1, null],
])("cooking step: %s", (_rule, age, expected) => {
  saveCookingState("A", 3, env);
  now += age;
  expect(loadCookingStep("A", env)).toBe(expected);
  expect(window.localStorage.getItem(COOKING_STATE_KEY) !== null).toBe(expected !== null);
});

test("another recipe's cooking entry gives null and stays, even when stale", () => {
  saveCookingState("A", 2, env);
  now += SESSION_TTL_MS + 1;
  expect(loadCookingStep("B", env)).toBeNull();
  expect(window.localStorage.getItem(COOKING_STATE_KEY)).not.toBeNull();
  now -= SESSION_TTL_MS + 1;
  expect(loadCookingStep("A", env)).toBe(2);
  clearCookingState(env);
  expect(window.localStorage.getItem(COOKING_STATE_KEY)).toBeNull();
});

const throwing: Storage = {
  length: 0,
  clear: () => {},
  key: () => null,
  getItem: () => {
    throw new Error("denied");
  },
  setItem: () => {
    throw new Error("quota exceeded");
  },
  removeItem: () => {
    throw new Error("denied");
  },
};

test.each([
  ["storage that throws on every call", { storage: () => throwing, now: () => now }],
  [
    "storage that cannot even be reached",
    {
      storage: (): Storage => {
        throw new Error("SecurityError");
      },
      now: () => now,
    },
  ],
])("%s: saves do nothing and loads give null, silently", (_name, failing: SessionEnv) => {
  expect(() => saveNavState("/recipes", "", failing)).not.toThrow();
  expect(() => saveCookingState("A", 1, failing)).not.toThrow();
  expect(() => clearCookingState(failing)).not.toThrow();
  expect(loadNavState(failing)).toBeNull();
  expect(loadCookingStep("A", failing)).toBeNull();
});

test.each([
  ["text that is not JSON", "{not json"],
  ["JSON that is not a record", "42"],
  ["a record without a timestamp", JSON.stringify({ path: "/recipes" })],
])("a nav entry holding %s reads as null", (_name, text) => {
  window.localStorage.setItem(NAV_STATE_KEY, text);
  expect(loadNavState(env)).toBeNull();
});
