// The recipe's ingredient lines: a plain list, and on a click an editor of one
// paragraph per line. Lines go in and come out as text nodes, never as HTML, so
// "<" and "&" stay what was typed. The click that opens the editor puts the
// caret where it was pressed, and keys pressed before the editor is ready are
// held and handed to it.
import { useRef, useState, type MouseEvent } from "react";
import { EditorContent, useEditor, type Editor, type JSONContent } from "@tiptap/react";
import { TextSelection } from "@tiptap/pm/state";
import StarterKit from "@tiptap/starter-kit";
import { useDelayedCall } from "../foundation/delayed-call.ts";
import { useTypingHold } from "../foundation/typing-hold.tsx";
import { useReportRefusedText } from "./refused-text.tsx";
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
  return <li className="flex gap-2"><span aria-hidden className="text-muted-foreground">•</span><span data-line-text="" className="min-w-0 break-words">{ingredient.item}</span></li>;
}

/** Where a caret goes in the editor: a line and a character in it; null is the end of the last line. */
export type LineCaret = { readonly line: number; readonly offset: number } | null;

/** The line and character of the listed lines under a point, or null when the point is on none. */
function lineCaretAt(list: Element, x: number, y: number): LineCaret {
  const range = document.caretRangeFromPoint(x, y);
  const node = range?.startContainer;
  const item = (node instanceof Element ? node : node?.parentElement)?.closest("li");
  if (range == null || node == null || item == null || !list.contains(item)) return null;
  const line = [...item.parentElement!.children].indexOf(item);
  const text = item.querySelector("[data-line-text]");
  const inText = text !== null && node.nodeType === Node.TEXT_NODE && text.contains(node);
  return { line, offset: inText ? range.startOffset : (text?.textContent?.length ?? 0) };
}

/** The document position of a caret; the end of the last line when there is none or it is past the lines. */
function caretPosition(editor: Editor, caret: LineCaret): number {
  const doc = editor.state.doc;
  let found: number | null = null;
  doc.forEach((node, offset, index) => {
    if (caret !== null && index === caret.line) found = offset + 1 + Math.min(caret.offset, node.content.size);
  });
  return found ?? doc.content.size - 1;
}

/** Puts the caret in place, types what was held (a line break is a new line) and takes the focus. */
function startTyping(editor: Editor, caret: LineCaret, held: string): void {
  const { view } = editor;
  let tr = view.state.tr.setSelection(TextSelection.create(view.state.doc, caretPosition(editor, caret)));
  held.split(/\r?\n/).forEach((part, index) => {
    if (index > 0) tr = tr.split(tr.selection.from);
    if (part !== "") tr = tr.insertText(part);
  });
  view.dispatch(tr.scrollIntoView());
  view.focus();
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

type LinesEditorProps = {
  readonly recipeId: RecipeId;
  readonly sync: ReturnType<typeof useSyncIngredients>;
  readonly lines: readonly string[];
  readonly caret: LineCaret;
  /** What was typed before the editor could take it. */
  readonly takeHeld: () => string;
  readonly onDone: () => void;
};

function LinesEditor({ recipeId, sync, lines, caret, takeHeld, onDone }: LinesEditorProps) {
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
    // Focused once it is in the page, with what was typed meanwhile.
    onCreate: ({ editor: created }) => startTyping(created, caret, takeHeld()),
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
  useReportRefusedText(
    tooLong
      ? {
          message: ingredientLineTooLongMessage,
          focus: () => editor?.commands.focus(),
          // The lines that fit are stored already; the long one is let go.
          discard: () => write.cancel(),
        }
      : null,
  );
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
  // Subscribed while the list shows, so opening the editor has its rows at hand
  // instead of waiting for them behind the sheet's placeholder.
  const sync = useSyncIngredients(recipeId);
  const [editing, setEditing] = useState<{ readonly caret: LineCaret } | null>(null);
  const hold = useTypingHold();
  const ingredients = recipe?.ingredients ?? [];
  const open = (caret: LineCaret) => {
    hold.start();
    setEditing({ caret });
  };
  const onClick = (event: MouseEvent<HTMLDivElement>) => open(lineCaretAt(event.currentTarget, event.clientX, event.clientY));
  return (
    <>
      {editing !== null ? (
        <LinesEditor recipeId={recipeId} sync={sync} lines={ingredients.map((i) => i.item)} caret={editing.caret} takeHeld={hold.take} onDone={() => setEditing(null)} />
      ) : (
        <div
          role="button"
          tabIndex={0}
          className="w-full cursor-text rounded-md p-2 text-left hover:bg-muted/50"
          onClick={onClick}
          onKeyDown={(event) => {
            if (event.key !== "Enter" && event.key !== " ") return;
            event.preventDefault();
            open(null);
          }}
        >
          {ingredients.length === 0 ? (
            <span className="text-sm text-muted-foreground">Tap to add ingredients...</span>
          ) : (
            <IngredientList ingredients={ingredients} />
          )}
        </div>
      )}
    </>
  );
}
