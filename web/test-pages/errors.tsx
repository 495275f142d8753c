// Error boundaries of both levels, a throw in a click handler and notices, to
// drive from the browser suite. Inside a (fake) host the page uses hash routes.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../ui/app/styles.css";
import { Button, ErrorBoundary, Toaster, toast } from "../ui/foundation/index.ts";

// A full load gives a new mark; a fragment change keeps the old one.
Object.assign(window, { loadMark: crypto.randomUUID() });

function Breakable({ label }: { readonly label: string }) {
  const [broken, setBroken] = useState(false);
  if (broken) throw new Error(`${label} broke while rendering`);
  return (
    <Button variant="outline" onClick={() => setBroken(true)}>
      Break {label}
    </Button>
  );
}

function Page() {
  return (
    <main className="mx-auto flex max-w-3xl flex-col gap-6 p-6">
      <h1 className="text-2xl">Error boundaries</h1>
      <section aria-label="page boundary" className="rounded-xl border">
        <ErrorBoundary level="page">
          <div className="p-4">
            <Breakable label="page" />
          </div>
        </ErrorBoundary>
      </section>
      <section aria-label="feature boundary" className="rounded-xl border">
        <ErrorBoundary>
          <div className="p-4">
            <Breakable label="feature" />
          </div>
        </ErrorBoundary>
      </section>
      <div className="flex flex-wrap gap-2">
        <Button
          variant="secondary"
          onClick={() => {
            throw new Error("thrown by a click handler");
          }}
        >
          Throw in handler
        </Button>
        <Button
          onClick={() => {
            toast.success("Recipe saved", { description: "Lemon tart" });
            toast.info("Second notice");
            toast.error("Third notice");
            toast.success("Fourth notice");
          }}
        >
          Four notices
        </Button>
      </div>
    </main>
  );
}

createRoot(document.getElementById("root")!, { onCaughtError: () => {} }).render(
  <>
    <Page />
    <Toaster />
  </>,
);
