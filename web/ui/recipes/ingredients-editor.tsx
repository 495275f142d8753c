// The recipe's ingredient lines: a plain list, and on a click an editor of one
// paragraph per line. Lines go in and come out as text nodes, never as HTML, so
// "<" and "&" stay what was typed.
import { useRef, useState } from "react";
import { EditorContent, useEditor, type JSONContent } from "@tiptap/react";
import StarterKit from "@tiptap/starter-kit";
import { useDelayedCall } from "../foundation/delayed-call.ts";
import { syncLinesKept } from "./unsaved-edits.ts";
import { useRecipe, useSyncIngredients, type RecipeDetail } from "../../model/recipes.ts";
import type { RecipeId } from "../../model/schema.ts";
import { FIELD_WRITE_DELAY_MS, editorLines, hasTooLongLine, ingredientLineTooLongMessage } from "./recipe-editing.ts";

const linesOnly = StarterKit.configure({
  blockquote: false,
  bold: false,
  bulletList: false,
  code: false,
  codeBlock: false,
  dropcursor: false,
  gapcursor: false,
  hardBreak: false,
  heading: false,
  horizontalRule: false,
  italic: false,
  listItem: false,
  listKeymap: false,
  orderedList: false,
  strike: false,
  link: false,
  underline: false,
  trailingNode: false,
});

type Ingredient = RecipeDetail["ingredients"][number];

/** One paragraph per line, each holding the line as a text node. */
export function linesDocument(lines: readonly string[]): JSONContent {
  const paragraph = (line: string): JSONContent => (line === "" ? { type: "paragraph" } : { type: "paragraph", content: [{ type: "text", text: line }] });
  return { type: "doc", content: (lines.length === 0 ? [""] : lines).map(paragraph) };
}

export function IngredientLine({ ingredient }: { readonly ingredient: Ingredient }) {
  return <li className="flex gap-2"><span aria-hidden className="text-muted-foreground">•</span><span className="min-w-0 break-words">{ingredient.item}</span></li>;
}

export function IngredientList({ ingredients }: { readonly ingredients: readonly Ingredient[] }) {
  return (
    <ul className="flex flex-col gap-1 text-sm">
      {ingredients.map((ingredient) => (
        <IngredientLine key={ingredient.id} ingredient={ingredient} />
      ))}
    </ul>
  );
}

function LinesEditor({ recipeId, lines, onDone }: { readonly recipeId: RecipeId; readonly lines: readonly string[]; readonly onDone: () => void }) {
  const sync = useSyncIngredients(recipeId);
  const [tooLong, setTooLongState] = useState(false);
  const tooLongRef = useRef(false);
  const setTooLong = (value: boolean) => {
    tooLongRef.current = value;
    setTooLongState(value);
  };
  // A line too long to store makes the sync write nothing: the stored lines stay whole.
  const write = useDelayedCall(
    (kept: readonly string[]) => {
      if (!sync(kept).ok) setTooLong(true);
    },
    FIELD_WRITE_DELAY_MS,
    { onPageLeave: (kept) => syncLinesKept(recipeId, kept, (lines, applied) => void sync(lines, applied)) },
  );
  const editor = useEditor({
    extensions: [linesOnly],
    content: linesDocument(lines),
    autofocus: "end",
    shouldRerenderOnTransaction: false,
    editorProps: { attributes: { "aria-label": "Ingredients", "aria-multiline": "true" } },
    onUpdate: ({ editor: changed }) => {
      const paragraphs: string[] = [];
      changed.state.doc.forEach((node) => void paragraphs.push(node.textContent));
      const kept = editorLines(paragraphs);
      setTooLong(hasTooLongLine(kept));
      write(kept);
    },
    // What cannot be stored stays in front of the user instead of vanishing with the editor.
    onBlur: () => {
      if (!tooLongRef.current) onDone();
    },
  });
  return (
    <div className="flex flex-col gap-1.5">
      <EditorContent
        editor={editor}
        aria-invalid={tooLong || undefined}
        className="ingredients-editor min-h-[100px] rounded-md border text-sm focus-within:border-ring aria-invalid:border-destructive [&_[contenteditable]]:min-h-[100px] [&_[contenteditable]]:px-3 [&_[contenteditable]]:outline-none"
      />
      {tooLong ? (
        <p role="alert" className="text-xs text-destructive">{ingredientLineTooLongMessage}</p>
      ) : (
        <p className="text-xs text-muted-foreground">One ingredient per line. Tap outside to save.</p>
      )}
    </div>
  );
}

export function IngredientsEditor({ recipeId }: { readonly recipeId: RecipeId }) {
  const recipe = useRecipe(recipeId);
  const [editing, setEditing] = useState(false);
  const ingredients = recipe?.ingredients ?? [];
  if (editing) return <LinesEditor recipeId={recipeId} lines={ingredients.map((i) => i.item)} onDone={() => setEditing(false)} />;
  return (
    <div
      role="button"
      tabIndex={0}
      className="w-full cursor-text rounded-md p-2 text-left hover:bg-muted/50"
      onClick={() => setEditing(true)}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") setEditing(true);
      }}
    >
      {ingredients.length === 0 ? (
        <span className="text-sm text-muted-foreground">Tap to add ingredients...</span>
      ) : (
        <IngredientList ingredients={ingredients} />
      )}
    </div>
  );
}
