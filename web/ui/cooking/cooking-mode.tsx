// Stand-in for the cooking screen until it is built: covers everything, names the
// recipe and offers the way back. Escape leaves it, as the real one does.
import { useEffect } from "react";
import { Button } from "../foundation/button.tsx";

export type CookingModeProps = {
  readonly recipeId: string;
  readonly onClose: () => void;
};

export function CookingMode({ recipeId, onClose }: CookingModeProps) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Only cooking mode leaves; the sheet below stays open.
      event.stopPropagation();
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  return (
    <div
      role="dialog"
      aria-label="Cooking mode"
      data-cooking-mode={recipeId}
      className="pointer-events-auto fixed inset-0 z-[60] flex flex-col items-center justify-center gap-4 bg-background pt-[var(--safe-top)]"
    >
      <p className="text-lg">Cooking mode</p>
      <Button onClick={onClose}>Exit</Button>
    </div>
  );
}
