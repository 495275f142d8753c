// The router with NavStateRecorder and DeepLinkHandler over the real store in
// the private file system, as the interface mounts them. The page shows the
// location and the categories table; "Add row" writes one. A restore records
// the address it would load and loads this page afresh.
import { Suspense, useState } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter, useLocation } from "react-router";
import "../ui/app/styles.css";
import { Button, Toaster, toast } from "../ui/foundation/index.ts";
import { DeepLinkHandler, NavStateRecorder } from "../ui/foundation/session.tsx";
import { createConsole, createRandomBytes, createTime } from "../store/core/index.ts";
import { createDbWorker, QuenliProvider, useQuery, useQuenli } from "../store/client/index.ts";
import { createAppStore, createRestoreFromMnemonic, type AppStore } from "../model/store-setup.ts";

const RELOADED_KEY = "sorbel-test-reloaded-to";

const store = createAppStore(
  {
    console: createConsole(),
    createDbWorker,
    randomBytes: createRandomBytes(),
    reloadApp: (url) => {
      sessionStorage.setItem(RELOADED_KEY, url);
      location.replace(location.pathname);
    },
    time: createTime(),
  },
  "",
);
const restore = createRestoreFromMnemonic(store, (text) => toast.error(text));

function Categories() {
  const quenli = useQuenli() as unknown as AppStore;
  const [query] = useState(() => quenli.createQuery((db) => db.selectFrom("categories").select(["id", "name"]).orderBy("name")));
  const rows = useQuery(query);
  return (
    <ul aria-label="rows">
      {rows.map((row) => (
        <li key={row.id}>{row.name}</li>
      ))}
    </ul>
  );
}

function Where() {
  const { pathname, search, hash } = useLocation();
  return <output aria-label="location">{pathname + search + hash}</output>;
}

function Page() {
  const [handler, setHandler] = useState(true);
  const [written, setWritten] = useState(0);
  const body = (
    <Suspense fallback={<p>Loading…</p>}>
      <Where />
      <Categories />
    </Suspense>
  );
  return (
    <HashRouter>
      <NavStateRecorder />
      <main className="flex flex-col gap-4 p-6">
        <div className="flex gap-2">
          <Button
            onClick={() => {
              store.insert("categories", { name: `row ${written + 1}` });
              setWritten(written + 1);
            }}
          >
            Add row
          </Button>
          <Button variant="outline" onClick={() => setHandler(false)}>
            Unmount handler
          </Button>
        </div>
        {handler ? <DeepLinkHandler restore={restore}>{body}</DeepLinkHandler> : body}
      </main>
    </HashRouter>
  );
}

createRoot(document.getElementById("root")!).render(
  <QuenliProvider value={store}>
    <Page />
    <Toaster />
  </QuenliProvider>,
);
