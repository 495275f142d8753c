// A scrolling list of swipe rows with two actions each ("?rows=N", default 40).
// Every action run is recorded in `window.swipeActions` as "key:row".
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Archive, Trash2 } from "lucide-react";
import "../ui/app/styles.css";
import { SwipeActionsRow, type SwipeAction } from "../ui/foundation/swipe-actions-row.tsx";

const log: string[] = [];
(window as unknown as { swipeActions: string[] }).swipeActions = log;
const count = Number(new URLSearchParams(location.search).get("rows") ?? 40);

const actionsFor = (row: number): SwipeAction[] => [
  { key: "archive", label: "Archive", icon: <Archive className="size-4" />, color: "var(--primary)", onClick: () => log.push(`archive:${row}`) },
  { key: "delete", label: "Delete", icon: <Trash2 className="size-4" />, color: "var(--destructive)", onClick: () => log.push(`delete:${row}`) },
];

function Rows() {
  return (
    <main className="mx-auto flex max-w-xl flex-col gap-2 p-4">
      <h1 className="font-serif text-2xl">Swipe rows</h1>
      {Array.from({ length: count }, (_, row) => (
        <SwipeActionsRow key={row} actions={actionsFor(row)}>
          <div data-row={row} className="flex items-center justify-between border px-4 py-3 rounded-lg">
            <span>Item {row + 1}</span>
            <span className="text-sm text-muted-foreground">{(row % 5) + 1} cups</span>
          </div>
        </SwipeActionsRow>
      ))}
    </main>
  );
}

const root = document.getElementById("root");
if (root === null) throw new Error("no root");
createRoot(root).render(
  <StrictMode>
    <Rows />
  </StrictMode>,
);
