// The sort select with its direction button, and the grid/list switch.

import { ArrowDown, ArrowUp, ArrowUpDown, LayoutGrid, List } from "lucide-react";
import {
  Button,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  ToggleGroup,
  ToggleGroupItem,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
  cn,
} from "../foundation/index.ts";
import { SORT_OPTIONS, defaultDirection, type SortDirection, type SortKey, type ViewMode } from "./recipe-list-rules.ts";

export type RecipeSortControlProps = {
  readonly value: SortKey;
  readonly direction: SortDirection;
  readonly onChange: (value: SortKey, direction: SortDirection) => void;
  readonly className?: string;
};

export function RecipeSortControl({ value, direction, onChange, className }: RecipeSortControlProps) {
  const label = direction === "asc" ? "Ascending" : "Descending";
  return (
    <div data-slot="recipe-sort-control" className={cn("flex items-center gap-2", className)}>
      <Select value={value} onValueChange={(v) => onChange(v as SortKey, defaultDirection(v))}>
        <SelectTrigger className="w-48" aria-label="Sort by">
          <ArrowUpDown className="text-muted-foreground" aria-hidden />
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {SORT_OPTIONS.map((o) => (
            <SelectItem key={o.value} value={o.value}>
              {o.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <Button variant="outline" size="icon" title={label} aria-label={label} onClick={() => onChange(value, direction === "asc" ? "desc" : "asc")}>
        {direction === "asc" ? <ArrowUp aria-hidden /> : <ArrowDown aria-hidden />}
      </Button>
    </div>
  );
}

export type ViewModeToggleProps = { readonly value: ViewMode; readonly onChange: (mode: ViewMode) => void; readonly className?: string };

const MODES = [
  { mode: "grid", label: "Grid view", Icon: LayoutGrid },
  { mode: "list", label: "List view", Icon: List },
] as const;

export function ViewModeToggle({ value, onChange, className }: ViewModeToggleProps) {
  return (
    <ToggleGroup
      type="single"
      value={value}
      // Pressing the current choice would deselect it; the view keeps its mode.
      onValueChange={(v) => v !== "" && onChange(v as ViewMode)}
      className={cn("rounded-md border", className)}
    >
      {MODES.map(({ mode, label, Icon }) => (
        <Tooltip key={mode}>
          <TooltipTrigger asChild>
            <ToggleGroupItem value={mode} aria-label={label} className="size-9">
              <Icon aria-hidden />
            </ToggleGroupItem>
          </TooltipTrigger>
          <TooltipContent>{label}</TooltipContent>
        </Tooltip>
      ))}
    </ToggleGroup>
  );
}
