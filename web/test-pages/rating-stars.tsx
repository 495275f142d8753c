// Rating stars inside clickable cards, editable and read-only, at both sizes.
// Card clicks are recorded in `window.cardClicks`, ratings set in `window.ratings`.
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import "../ui/app/styles.css";
import { RatingStars, type RatingSize } from "../ui/recipes/rating-stars.tsx";

type Log = { cardClicks: string[]; ratings: number[] };
const log: Log = { cardClicks: [], ratings: [] };
Object.assign(window, log);

function Card({ name, children }: { readonly name: string; readonly children: React.ReactNode }) {
  return (
    <div data-card={name} role="button" onClick={() => log.cardClicks.push(name)} className="flex flex-col gap-2 rounded-xl border bg-card p-4">
      <span className="font-serif text-lg">{name}</span>
      {children}
    </div>
  );
}

function Editable({ size, start }: { readonly size: RatingSize; readonly start: number }) {
  const [rating, setRating] = useState(start);
  return (
    <RatingStars
      rating={rating}
      size={size}
      onChange={(value) => {
        log.ratings.push(value);
        setRating(value);
      }}
    />
  );
}

function Page() {
  return (
    <main className="mx-auto grid max-w-3xl grid-cols-2 gap-4 p-6">
      <Card name="editable-md">
        <Editable size="md" start={7} />
      </Card>
      <Card name="editable-sm">
        <Editable size="sm" start={4} />
      </Card>
      <Card name="read-only-md">
        <RatingStars rating={7} />
      </Card>
      <Card name="read-only-sm">
        <RatingStars rating={12} size="sm" />
      </Card>
    </main>
  );
}

const root = document.getElementById("root");
if (root === null) throw new Error("no root");
createRoot(root).render(
  <StrictMode>
    <Page />
  </StrictMode>,
);
