// A tag in a searchable tag list that is chosen or not, with a check box mark.
import { cn } from "./cn.ts";
import { CommandItem } from "./command.tsx";

type TagChoiceItemProps = {
  readonly tag: string;
  readonly chosen: boolean;
  readonly onToggle: (tag: string) => void;
  readonly className?: string;
};

export function TagChoiceItem({ tag, chosen, onToggle, className }: TagChoiceItemProps) {
  return (
    <CommandItem value={tag} onSelect={() => onToggle(tag)} className={className}>
      <span
        aria-hidden
        className={cn(
          "flex size-4 items-center justify-center rounded-sm border text-[10px] leading-none",
          chosen ? "border-primary bg-primary text-primary-foreground" : "border-muted-foreground/40",
        )}
      >
        {chosen ? "\u2713" : null}
      </span>
      {tag}
    </CommandItem>
  );
}

/** The list with the item added when absent, removed when present. */
export const toggledIn = <T,>(list: readonly T[], item: T): T[] => (list.includes(item) ? list.filter((x) => x !== item) : [...list, item]);
