// The method's rich-text editor and its toolbar. The stored HTML is parsed into
// the editor's own document model in a document that is never shown, so
// nothing in it runs or loads; loading it is no change, so opening writes nothing.
import type { ReactNode } from "react";
import { EditorContent, EditorContext, getHTMLFromFragment, useCurrentEditor, useEditor, useEditorState, type Editor } from "@tiptap/react";
import type { Node as DocNode } from "@tiptap/pm/model";
import StarterKit from "@tiptap/starter-kit";
import { BoldIcon, ChevronDownIcon, ItalicIcon, ListIcon, ListOrderedIcon, MinusIcon, QuoteIcon } from "lucide-react";
import { Button } from "../foundation/button.tsx";
import { cn } from "../foundation/cn.ts";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../foundation/dropdown-menu.tsx";
import { Toggle } from "../foundation/toggle.tsx";
import { useDelayedCall } from "../foundation/delayed-call.ts";
import { useUpdateRecipe } from "../../model/recipes.ts";
import type { AppSchema, RecipeId } from "../../model/schema.ts";
import { useQuenli } from "../../store/client/index.ts";
import { writeColumnsKept } from "./unsaved-edits.ts";
import { METHOD_HEADING_LEVELS } from "../../model/method-html.ts";
import { FIELD_WRITE_DELAY_MS } from "./recipe-editing.ts";

// Version 3 of the kit added links, underline and an empty paragraph kept at the
// end; the method has none of them, and the last would rewrite stored HTML.
export const methodEditorExtensions = [
  StarterKit.configure({ heading: { levels: [...METHOD_HEADING_LEVELS] }, link: false, underline: false, trailingNode: false }),
];

const htmlOf = (doc: DocNode): string => getHTMLFromFragment(doc.content, doc.type.schema);

export type MethodEditorProps = { readonly recipeId: RecipeId; readonly initialHtml: string; readonly children?: ReactNode };

/** The editor with its toolbar (`children`, placed before it) in a bordered box. */
export function MethodEditor({ recipeId, initialHtml, children }: MethodEditorProps) {
  const update = useUpdateRecipe(recipeId);
  const store = useQuenli<AppSchema>();
  // Each keystroke hands over the (unchanging) document; it becomes HTML only when written.
  const write = useDelayedCall((doc: DocNode) => update({ method: htmlOf(doc) }), FIELD_WRITE_DELAY_MS, {
    onPageLeave: (doc) => writeColumnsKept(store, recipeId, { method: htmlOf(doc) }),
  });
  const editor = useEditor({
    extensions: methodEditorExtensions,
    content: initialHtml,
    shouldRerenderOnTransaction: false,
    editorProps: { attributes: { class: "rich-text", "aria-label": "Method" } },
    onUpdate: ({ editor: changed }) => write(changed.state.doc),
  });
  return (
    <EditorContext.Provider value={{ editor }}>
      <div className="rounded-md border">
        {children}
        <EditorContent editor={editor} className="method-editor px-3 text-sm break-words [&_[contenteditable]]:outline-none" />
      </div>
    </EditorContext.Provider>
  );
}

type BlockType = "Heading 1" | "Heading 2" | "Heading 3" | "Paragraph" | "Text";

const blockTypeOf = (editor: Editor): BlockType => {
  for (const level of [1, 2, 3] as const) if (editor.isActive("heading", { level })) return `Heading ${level}`;
  return editor.isActive("paragraph") ? "Paragraph" : "Text";
};

const entrySizes = { Paragraph: "text-sm", "Heading 1": "text-xl", "Heading 2": "text-lg", "Heading 3": "text-base" } as const;

function ToolbarSeparator() {
  return <div aria-hidden className="mx-1 hidden h-6 w-px self-center bg-border sm:block" />;
}

/** Acts on the method editor it is placed in; every action puts the focus back there. */
export function MethodEditorToolbar() {
  const { editor } = useCurrentEditor();
  const state = useEditorState({
    editor,
    selector: ({ editor: e }) =>
      e === null
        ? null
        : {
            block: blockTypeOf(e),
            bold: e.isActive("bold"),
            italic: e.isActive("italic"),
            bulletList: e.isActive("bulletList"),
            orderedList: e.isActive("orderedList"),
          },
  });
  if (editor === null || state === null) return null;
  const run = () => editor.chain().focus();
  const toggle = (label: string, pressed: boolean, action: () => void, icon: ReactNode) => (
    <Toggle size="sm" aria-label={label} title={label} pressed={pressed} onPressedChange={action}>
      {icon}
    </Toggle>
  );
  // Never shown pressed, and only from 640 px.
  const wideOnly = (label: string, action: () => void, icon: ReactNode) => (
    <Button variant="ghost" size="icon-sm" className="hidden sm:inline-flex" aria-label={label} title={label} onClick={action}>
      {icon}
    </Button>
  );
  return (
    <div data-slot="method-toolbar" className="sticky top-0 z-10 flex flex-wrap items-center gap-1 border-b bg-background p-1">
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="sm" className="min-w-28 justify-between">
            {state.block}
            <ChevronDownIcon />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent
          align="start"
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            editor.commands.focus();
          }}
        >
          <DropdownMenuItem className={cn("font-serif font-bold", entrySizes.Paragraph)} onSelect={() => run().setParagraph().run()}>
            Paragraph
          </DropdownMenuItem>
          {([1, 2, 3] as const).map((level) => (
            <DropdownMenuItem
              key={level}
              className={cn("font-serif font-bold", entrySizes[`Heading ${level}`])}
              onSelect={() => run().toggleHeading({ level }).run()}
            >
              Heading {level}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      <ToolbarSeparator />
      {toggle("Toggle bold", state.bold, () => run().toggleBold().run(), <BoldIcon />)}
      {toggle("Toggle italic", state.italic, () => run().toggleItalic().run(), <ItalicIcon />)}
      <ToolbarSeparator />
      {toggle("Toggle bullet list", state.bulletList, () => run().toggleBulletList().run(), <ListIcon />)}
      {toggle("Toggle ordered list", state.orderedList, () => run().toggleOrderedList().run(), <ListOrderedIcon />)}
      <ToolbarSeparator />
      {wideOnly("Toggle blockquote", () => run().toggleBlockquote().run(), <QuoteIcon />)}
      {wideOnly("Insert horizontal rule", () => run().setHorizontalRule().run(), <MinusIcon />)}
    </div>
  );
}
