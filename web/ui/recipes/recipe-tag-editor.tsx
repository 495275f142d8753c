// The recipe's tags as chips, with an entry panel that suggests tags of other
// recipes. Tags are written at once; the chips show what is stored.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { PlusIcon, XIcon } from "lucide-react";
import { Badge } from "../foundation/badge.tsx";
import { Button } from "../foundation/button.tsx";
import { Input } from "../foundation/input.tsx";
import { useAddRecipeTag, useRecipe, useRemoveRecipeTag } from "../../model/recipes.ts";
import type { RecipeId } from "../../model/schema.ts";
import { tagKeyAction, tagProblem, tagSuggestions, tagToAdd } from "./recipe-editing.ts";
import { useReportRefusedText } from "./refused-text.tsx";
import { useRecipeSummaries } from "../../model/recipe-summaries-context.tsx";
import { tagChips } from "../../model/tag-texts.ts";

export function RecipeTagEditor({ recipeId }: { readonly recipeId: RecipeId }) {
  const recipe = useRecipe(recipeId);
  const addTag = useAddRecipeTag();
  const removeTag = useRemoveRecipeTag();
  const { getAllTags } = useRecipeSummaries();
  // Taken once, when the editor is first shown.
  const [allTags] = useState(getAllTags);
  const [open, setOpen] = useState(false);
  const [showSuggestions, setShowSuggestions] = useState(false);
  const [text, setText] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const chips = tagChips(recipe?.tags ?? []);
  const tags = chips.map((chip) => chip.tag);
  const suggestions = showSuggestions ? tagSuggestions(allTags, tags, text) : [];
  const problem = open ? tagProblem(text) : null;
  const problemId = useId();
  useReportRefusedText(problem === null ? null : { message: problem, focus: () => input.current?.focus(), discard: () => setText("") });

  // A press outside hides the suggestions and closes an empty panel, but only
  // once the press has become its click: shrinking the panel at the press would
  // move what is below it away from under the pointer, and the click would miss.
  useEffect(() => {
    if (!open) return;
    let pending: ReturnType<typeof setTimeout> | null = null;
    const onPress = (event: MouseEvent) => {
      if (root.current?.contains(event.target as Node)) return;
      const closing = text.trim() === "";
      document.addEventListener(
        "mouseup",
        () => {
          pending = setTimeout(() => {
            setShowSuggestions(false);
            if (closing) setOpen(false);
          }, 0);
        },
        { once: true, capture: true },
      );
    };
    document.addEventListener("mousedown", onPress);
    return () => {
      document.removeEventListener("mousedown", onPress);
      if (pending !== null) clearTimeout(pending);
    };
  }, [open, text]);

  const close = () => {
    setOpen(false);
    setShowSuggestions(false);
    setText("");
  };
  const add = (typed: string) => {
    if (tagProblem(typed) !== null) return;
    const tag = tagToAdd(tags, typed);
    if (tag !== null) {
      try {
        addTag({ recipeId, tag });
      } catch {
        // Refused by the store: the text stays for the user to change.
        return;
      }
    }
    setText("");
    input.current?.focus();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const action = tagKeyAction(event.key, text);
    if (action === null) return;
    event.preventDefault();
    if (action.type === "close") close();
    else add(action.text);
  };

  return (
    <div ref={root} className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-1.5">
        {chips.map(({ ids, tag }) => (
          <Badge key={ids[0]} variant="secondary" className="gap-1 pr-1">
            {tag}
            <button type="button" aria-label={`Remove tag ${tag}`} className="rounded-full p-0.5 hover:bg-muted" onClick={() => ids.forEach((id) => removeTag(id))}>
              <XIcon className="size-3" />
            </button>
          </Badge>
        ))}
        {!open && (
          <Button
            variant="outline"
            size="sm"
            className="h-7"
            onClick={() => {
              setOpen(true);
              setShowSuggestions(true);
              setTimeout(() => input.current?.focus(), 0);
            }}
          >
            <PlusIcon />
            Add
          </Button>
        )}
      </div>
      {open && (
        <div className="flex flex-col gap-2">
          <div className="flex gap-2">
            <Input
              ref={input}
              aria-label="New tag"
              data-keeps-escape=""
              placeholder="Type tag..."
              className="h-8"
              aria-invalid={problem !== null || undefined}
              aria-describedby={problem === null ? undefined : problemId}
              value={text}
              onChange={(e) => {
                setText(e.target.value);
                setShowSuggestions(true);
              }}
              onFocus={() => setShowSuggestions(true)}
              onKeyDown={onKeyDown}
            />
            <Button size="sm" disabled={tagToAdd(tags, text) === null || problem !== null} onClick={() => add(text)}>
              Add
            </Button>
          </div>
          {problem !== null && (
            <p id={problemId} role="alert" className="text-xs text-destructive">
              {problem}
            </p>
          )}
          {suggestions.length > 0 && (
            <div data-slot="tag-suggestions" className="flex flex-wrap gap-1.5">
              {suggestions.map((tag) => (
                <Button key={tag} variant="secondary" size="sm" className="h-7" onClick={() => add(tag)}>
                  {tag}
                </Button>
              ))}
            </div>
          )}
          <Button variant="ghost" size="sm" className="self-start" onClick={close}>
            Done
          </Button>
        </div>
      )}
    </div>
  );
}
