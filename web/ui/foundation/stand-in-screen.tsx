// A screen that waits for the first rows of its table and shows its name, in
// place of a screen still to be built. Test builds can make one throw while
// rendering: while `window.__SORBEL_TEST_THROW__` is "<name>", each of its
// renders fails (a single failure would pass unseen: React renders a failed
// update once more before it gives up).
import { useState, type ReactNode } from "react";
import { useQuenli, useQuery } from "../../store/client/index.ts";
import type { AppSchema } from "../../model/schema.ts";
import type { Quenli } from "../../store/client/index.ts";

type TestWindow = { __SORBEL_TEST_THROW__?: string };

/** In test builds only: throws while a test asks this screen to fail. */
export function failOnTestRequest(name: string): void {
  if (import.meta.env.MODE !== "test") return;
  const w = window as unknown as TestWindow;
  if (w.__SORBEL_TEST_THROW__ === name) throw new Error(`${name} failed on the test's request`);
}

export type StandInScreenProps = {
  readonly name: string;
  readonly table: keyof AppSchema & string;
  readonly children?: ReactNode;
};

export function StandInScreen({ name, table, children }: StandInScreenProps) {
  const store = useQuenli<AppSchema>() as Quenli<AppSchema>;
  const [query] = useState(() => store.createQuery((db) => db.selectFrom(table).select("id")));
  const rows = useQuery(query);
  failOnTestRequest(name);
  return (
    <section data-screen={name} className="flex flex-col gap-4 px-4 pt-[calc(1rem+var(--safe-top))] pb-8 md:px-8">
      <h1 className="text-3xl">{name}</h1>
      <p className="text-sm text-muted-foreground" data-rows={rows.length}>
        {rows.length} {rows.length === 1 ? "entry" : "entries"}
      </p>
      {children}
    </section>
  );
}
