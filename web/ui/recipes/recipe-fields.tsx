// The recipe's text fields. Each keeps what was typed and writes its own column
// through a delayed call of its own, so edits to several fields within the wait
// are all stored; they show the stored value of the moment they appear.
import { useId, useLayoutEffect, useRef, useState, type ChangeEvent, type ComponentProps } from "react";
import { ExternalLinkIcon, LinkIcon, PencilIcon } from "lucide-react";
import { Button } from "../foundation/button.tsx";
import { cn } from "../foundation/cn.ts";
import { Input } from "../foundation/input.tsx";
import { Label } from "../foundation/label.tsx";
import { useDelayedCall, type DelayedCall } from "../foundation/delayed-call.ts";
import { useRecipe, useUpdateRecipe } from "../../model/recipes.ts";
import type { AppSchema, RecipeId } from "../../model/schema.ts";
import { useQuenli } from "../../store/client/index.ts";
import { writeColumnsKept } from "./unsaved-edits.ts";
import { FIELD_WRITE_DELAY_MS, isOpenableUrl, servingsProblem, sourceUrlLabel, timeProblem } from "./recipe-editing.ts";

export type TextColumn = "title" | "description" | "servings" | "prepTime" | "cookTime" | "totalTime" | "url";

/**
 * A delayed writer of one column; `stored` turns the text into the stored value.
 * A text that `fits` refuses is neither written nor kept for the next start.
 */
export function useColumnWriter(
  recipeId: RecipeId,
  column: TextColumn,
  stored: (text: string) => string | null = (text) => text,
  fits: (text: string) => boolean = () => true,
): DelayedCall<[string]> {
  const update = useUpdateRecipe(recipeId);
  const store = useQuenli<AppSchema>();
  return useDelayedCall(
    (text: string) => {
      if (fits(text)) update({ [column]: stored(text) });
    },
    FIELD_WRITE_DELAY_MS,
    {
      onPageLeave: (text) => {
        if (fits(text)) writeColumnsKept(store, recipeId, { [column]: stored(text) });
      },
    },
  );
}

const fitHeight = (area: HTMLTextAreaElement) => {
  area.style.height = "auto";
  area.style.height = `${area.scrollHeight}px`;
};

/** A text area that grows to fit its text, when it appears and on every input. */
export function GrowingTextarea({ className, onInput, ...props }: ComponentProps<"textarea">) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    if (ref.current) fitHeight(ref.current);
  }, []);
  return (
    <textarea
      ref={ref}
      rows={1}
      className={cn("w-full resize-none overflow-hidden bg-transparent outline-none placeholder:text-muted-foreground", className)}
      onInput={(event) => {
        fitHeight(event.currentTarget);
        onInput?.(event);
      }}
      {...props}
    />
  );
}

const timeFields = [
  { column: "servings", label: "Servings", placeholder: "e.g. 4" },
  { column: "prepTime", label: "Prep Time", placeholder: "e.g. 15 mins" },
  { column: "cookTime", label: "Cook Time", placeholder: "e.g. 30 mins" },
  { column: "totalTime", label: "Total Time", placeholder: "e.g. 45 mins" },
] as const;

function TimeField({ recipeId, column, label, placeholder, initial }: {
  readonly recipeId: RecipeId;
  readonly column: TextColumn;
  readonly label: string;
  readonly placeholder: string;
  readonly initial: string;
}) {
  const check = (text: string) => (column === "servings" ? servingsProblem(text) : timeProblem(text, label, placeholder.replace(/^e\.g\. /, "")));
  // A text the field refuses is not written: the stored value stays until it is put right.
  const write = useColumnWriter(recipeId, column, undefined, (text) => check(text) === null);
  const [problem, setProblem] = useState<string | null>(null);
  const id = `recipe-${column}`;
  const problemId = useId();
  return (
    <div className="flex flex-col gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        className="h-9"
        placeholder={placeholder}
        defaultValue={initial}
        aria-invalid={problem !== null || undefined}
        aria-describedby={problem === null ? undefined : problemId}
        onChange={(e) => {
          setProblem(check(e.target.value));
          write(e.target.value);
        }}
      />
      {problem !== null && (
        <p id={problemId} role="alert" className="text-xs text-destructive">
          {problem}
        </p>
      )}
    </div>
  );
}

export function RecipeTimesEditor({ recipeId }: { readonly recipeId: RecipeId }) {
  const recipe = useRecipe(recipeId);
  // The values of the moment the fields appear; later stored changes do not replace what is typed.
  const [initial] = useState(() => recipe);
  if (initial === null) return null;
  return (
    <div className="grid grid-cols-2 gap-3">
      {timeFields.map((field) => (
        <TimeField key={field.column} recipeId={recipeId} {...field} initial={initial[field.column] ?? ""} />
      ))}
    </div>
  );
}

export type SourceUrlFieldProps = {
  readonly defaultValue?: string;
  readonly value?: string;
  readonly placeholder?: string;
  readonly onChange?: (event: ChangeEvent<HTMLInputElement>) => void;
};

export function SourceUrlField({ defaultValue, value, placeholder = "Add source URL...", onChange }: SourceUrlFieldProps) {
  const [own, setOwn] = useState(defaultValue ?? value ?? "");
  const [editing, setEditing] = useState(false);
  const text = value ?? own;
  if (editing) {
    return (
      <div className="relative">
        <LinkIcon className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
        <Input
          type="url"
          aria-label="Source URL"
          className="pl-9"
          placeholder={placeholder}
          value={text}
          ref={(input) => {
            if (input === null || document.activeElement === input) return;
            input.focus();
            input.scrollLeft = input.scrollWidth;
          }}
          onChange={(event) => {
            setOwn(event.target.value);
            onChange?.(event);
          }}
          onBlur={() => setEditing(false)}
        />
      </div>
    );
  }
  if (text === "") {
    return (
      <Button variant="outline" className="w-full justify-start font-normal text-muted-foreground" onClick={() => setEditing(true)}>
        <LinkIcon />
        {placeholder}
      </Button>
    );
  }
  return (
    <div data-slot="source-url" className="flex h-9 items-center gap-2 rounded-md border pl-3 pr-1">
      <LinkIcon className="size-4 shrink-0 text-muted-foreground" />
      <span className="min-w-0 flex-1 truncate text-sm" title={text}>
        {sourceUrlLabel(text)}
      </span>
      <Button variant="ghost" size="icon-sm" aria-label="Edit source URL" title="Edit source URL" onClick={() => setEditing(true)}>
        <PencilIcon />
      </Button>
      {isOpenableUrl(text) && (
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Open source URL"
          title="Open source URL"
          onClick={() => window.open(text, "_blank", "noopener,noreferrer")}
        >
          <ExternalLinkIcon />
        </Button>
      )}
    </div>
  );
}
