// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { Component, Suspense, useRef, type ReactNode } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { appSchema } from "../../model/schema.ts";
import type { StoreRequestError } from "./quenli.ts";
import { settled, storeWithWorker } from "./quenli-fixture.ts";
import type { Query, Row } from "./query.ts";
import { missingProviderMessage, QuenliProvider, useQuenli, useQuery, useQueryRows } from "./react.tsx";

afterEach(cleanup);

function titlesStore() {
  const store = storeWithWorker(appSchema);
  const titles = store.quenli.createQuery((db) => db.selectFrom("recipes").select("title").orderBy("title"));
  const add = async (title: string) => {
    store.quenli.insert("recipes", { title, method: "", rating: 0 });
    await act(() => settled(store.quenli));
  };
  return { ...store, titles, add };
}

/** Renders the titles it is given and counts its own renders. */
function Titles<R extends Row & { title: string }>({ rows }: { rows: readonly R[] }) {
  const renders = useRef(0);
  renders.current++;
  return <p data-testid="titles" data-renders={renders.current}>{rows.map((r) => r.title).join(",") || "none"}</p>;
}

function WithQuery({ query, once }: { query: Query<{ title: string }>; once?: boolean }) {
  const rows = useQuery(query, once === undefined ? {} : { once });
  return <Titles rows={rows} />;
}

function WithRows({ query, once }: { query: Query<{ title: string }>; once?: boolean }) {
  const rows = useQueryRows(query, once === undefined ? {} : { once });
  return <Titles rows={rows} />;
}

const shown = () => screen.getByTestId("titles");

/** Shows the name and worker error of what its children threw. */
class Failed extends Component<{ children: ReactNode }, { failure: StoreRequestError | null }> {
  override state = { failure: null as StoreRequestError | null };
  static getDerivedStateFromError(failure: StoreRequestError) {
    return { failure };
  }
  override render() {
    const { failure } = this.state;
    return failure === null ? this.props.children : <p data-testid="failed">{`${failure.name} ${failure.error.type}`}</p>;
  }
}

describe("hooks", () => {
  test("useQuery suspends until the rows arrive, then follows later patches", async () => {
    const { quenli, titles, add } = titlesStore();
    quenli.insert("recipes", { title: "Bread", method: "", rating: 0 });
    await act(async () => {
      render(
        <QuenliProvider value={quenli}>
          <Suspense fallback={<p data-testid="waiting">waiting</p>}>
            <WithQuery query={titles} />
          </Suspense>
        </QuenliProvider>,
      );
    });
    expect(screen.getByTestId("waiting")).toBeTruthy();
    // The rows arrive, and React retries the suspended render, inside this act scope.
    await act(() => quenli.loadQuery(titles));
    expect(shown().textContent).toBe("Bread");
    await add("Apple");
    expect(shown().textContent).toBe("Apple,Bread");
  });

  test.each([
    ["useQuery", WithQuery],
    ["useQueryRows", WithRows],
  ])("%s with once keeps the rows of the moment and does not render again for patches", async (_name, Component) => {
    const { quenli, titles, add, sent } = titlesStore();
    await add("Bread");
    await act(() => quenli.loadQuery(titles));
    render(
      <QuenliProvider value={quenli}>
        <Suspense fallback={null}>
          <Component query={titles} once />
        </Suspense>
      </QuenliProvider>,
    );
    expect(shown().textContent).toBe("Bread");
    const renders = shown().dataset.renders;
    await add("Apple");
    expect(shown().textContent).toBe("Bread");
    expect(shown().dataset.renders).toBe(renders);
    // Still subscribed: the query is re-run with each mutation.
    expect(sent.filter((m) => m.type === "mutate").at(-1)).toMatchObject({ subscribedQueries: [titles] });
    expect(quenli.getQueryRows(titles).map((r) => r.title)).toEqual(["Apple", "Bread"]);
  });

  test("useQueryRows renders again only when its own query's list is replaced", async () => {
    const { quenli, titles, add } = titlesStore();
    const lists = quenli.createQuery((db) => db.selectFrom("groceryLists").select("name"));
    void quenli.loadQuery(lists);
    render(
      <QuenliProvider value={quenli}>
        <WithRows query={titles} />
      </QuenliProvider>,
    );
    expect(shown().textContent).toBe("none");
    await add("Bread");
    expect(shown().textContent).toBe("Bread");
    const renders = shown().dataset.renders;
    quenli.insert("groceryLists", { name: "Week" });
    await act(() => settled(quenli));
    expect(shown().dataset.renders).toBe(renders);
  });

  test("a suspended useQuery whose query fails shows the error boundary, not the fallback for ever", async () => {
    const { quenli } = titlesStore();
    const missing = quenli.createQuery((db) => db.withTables<{ missing: { title: string } }>().selectFrom("missing").select("title"));
    const quiet = console.error;
    console.error = () => undefined;
    try {
      await act(async () => {
        render(
          <QuenliProvider value={quenli}>
            <Failed>
              <Suspense fallback={<p data-testid="waiting">waiting</p>}>
                <WithQuery query={missing} />
              </Suspense>
            </Failed>
          </QuenliProvider>,
        );
      });
      await act(() => settled(quenli));
      expect(screen.queryByTestId("waiting")).toBeNull();
      expect(screen.getByTestId("failed").textContent).toBe("StoreRequestError SqliteError");
    } finally {
      console.error = quiet;
    }
  });

  test("useQuenli outside a provider names the provider", () => {
    function Lost() {
      useQuenli();
      return null;
    }
    const quiet = console.error;
    console.error = () => undefined;
    try {
      expect(() => render(<Lost />)).toThrow(missingProviderMessage);
    } finally {
      console.error = quiet;
    }
    expect(missingProviderMessage).toBe("Could not find Quenli context value. Ensure the component is wrapped in an <QuenliProvider>.");
  });
});
