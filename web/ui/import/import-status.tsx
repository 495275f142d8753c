// Pieces the import dialogs share: the turning spinner and the outcome heading.
import { CircleCheck, CircleX } from "lucide-react";
import type { ReactNode } from "react";

export function ImportSpinner() {
  return <div role="status" aria-label="Working" className="size-12 animate-spin rounded-full border-4 border-muted border-b-primary" />;
}

export function ImportOutcome({ good, heading, children }: { readonly good: boolean; readonly heading: string; readonly children?: ReactNode }) {
  const Icon = good ? CircleCheck : CircleX;
  return (
    <div className="flex flex-col items-center gap-3 py-4 text-center">
      <Icon aria-hidden className={good ? "size-12 text-chart-3" : "size-12 text-chart-4"} />
      <h3 className="text-lg font-semibold">{heading}</h3>
      {children}
    </div>
  );
}
