// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, expect, test } from "vitest";
import { appStoreWithWorker, withStore } from "../../model/hooks-fixture.tsx";
import { settled } from "../../store/client/quenli-fixture.ts";
import { SidebarCategoryTree } from "./sidebar-category-tree.tsx";

afterEach(cleanup);

const category = (name: string, more: Record<string, unknown> = {}) => ({ name, parentId: null, sortOrder: null, color: null, ...more });

/** The sidebar section at `url` over the given categories, seeded parents first. */
async function sidebarAt(url: string, ...levels: ((ids: string[]) => Record<string, unknown>[])[]) {
  const fixture = appStoreWithWorker();
  const ids: string[] = [];
  for (const level of levels) ids.push(...(await fixture.seed("categories", level(ids))));
  const router = createMemoryRouter([{ path: "*", element: <SidebarCategoryTree /> }], { initialEntries: [url] });
  const view = await act(async () => render(withStore(fixture.store, <RouterProvider router={router} />)));
  await act(() => settled(fixture.store));
  return { ...fixture, ids, router, container: view.container };
}

const button = (name: string) => screen.getByRole("button", { name });

test("without categories the section is absent: no separator, no header", async () => {
  const { container } = await sidebarAt("/recipes");
  expect(screen.queryByText("loading")).toBeNull();
  expect(container.querySelector('[data-slot="separator"]')).toBeNull();
  expect(screen.queryByText("Categories")).toBeNull();
  expect(container.innerHTML).toBe("");
});

test("a click sets category keeping other parameters in a new entry; clicking the active one removes it", async () => {
  const { router, ids, container } = await sidebarAt("/recipes?sort=title&category=other", () => [category("Soups")]);
  expect(screen.getByText("Categories")).toBeTruthy();
  expect(container.querySelector('[data-slot="separator"]')).not.toBeNull();
  expect(button("Soups").dataset.active).toBe("false");
  await act(async () => button("Soups").click());
  expect(router.state.location.pathname).toBe("/recipes");
  expect(router.state.location.search).toBe(`?sort=title&category=${ids[0]}`);
  expect(router.state.historyAction).toBe("PUSH");
  expect(button("Soups").dataset.active).toBe("true");
  await act(async () => button("Soups").click());
  expect(router.state.location.search).toBe("?sort=title");
  expect(button("Soups").dataset.active).toBe("false");
  await act(() => router.navigate(-1));
  expect(router.state.location.search).toBe(`?sort=title&category=${ids[0]}`);
});

test("children follow their parent as siblings in one menu; a grandchild is indented as far as a child", async () => {
  await sidebarAt(
    "/recipes?category=unknown",
    () => [category("Soups"), category("Bakes")],
    ([soups]) => [category("Cold", { parentId: soups })],
    ([, , cold]) => [category("Gazpacho", { parentId: cold })],
  );
  const items = screen.getAllByRole("listitem");
  expect(items.map((item) => item.textContent)).toEqual(["Bakes", "Soups", "Cold", "Gazpacho"]);
  expect(new Set(items.map((item) => item.parentElement))).toHaveLength(1);
  expect(["Bakes", "Soups", "Cold", "Gazpacho"].map((name) => button(name).classList.contains("pl-8"))).toEqual([false, false, true, true]);
  // An unknown category marks nothing.
  expect(screen.getAllByRole("button").filter((b) => b.dataset.active === "true")).toEqual([]);
});
