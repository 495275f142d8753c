// Creates a smart magazine: a name and search criteria, with a preview of the
// recipes the full-text search finds for them. The fields live in this
// component, which the screen keeps mounted, so a cancel keeps them.

import { useId, useState } from "react";
import { BookOpen, Check, Clock, Search, Sparkles, Star, Tag } from "lucide-react";
import {
  Badge,
  Button,
  Command,
  CommandEmpty,
  CommandInput,
  CommandList,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Popover,
  PopoverContent,
  PopoverTrigger,
  ScrollArea,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Separator,
  Slider,
  TagChoiceItem,
  cn,
  toggledIn,
} from "../foundation/index.ts";
import type { CollectionId } from "../../model/schema.ts";
import { RecipeResultList } from "../recipes/recipe-result-list.tsx";
import { useCreateSmartCollection, useRecipeSearch } from "./magazine-data.ts";
import { MAX_TIME_OPTIONS, buildSmartCriteria, canCreateSmartMagazine, hasCriteria } from "./magazine-rules.ts";

export type SmartMagazineDialogProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly onCreated: (id: CollectionId) => void;
};

const PREVIEW_ROWS = 20;
const SEARCH_LIMIT = 100;
const SHOWN_TAGS = 3;

export function SmartMagazineDialog({ open, onOpenChange, onCreated }: SmartMagazineDialogProps) {
  const [name, setName] = useState("");
  const [query, setQuery] = useState("");
  const [tags, setTags] = useState<readonly string[]>([]);
  const toggleTag = (tag: string) => setTags((t) => toggledIn(t, tag));
  const [minRating, setMinRating] = useState(0);
  const [maxTime, setMaxTime] = useState<string>("any");
  const [tagsOpen, setTagsOpen] = useState(false);
  const create = useCreateSmartCollection();
  const ids = { name: useId(), query: useId(), rating: useId(), time: useId() };

  const { results, allTags } = useRecipeSearch({
    query,
    tags,
    minRating,
    limit: SEARCH_LIMIT,
    maxMinutes: maxTime === "any" ? null : Number(maxTime),
  });
  const criteria = buildSmartCriteria({ query, tags, minRating, maxTime });
  const preview = hasCriteria(criteria) ? results : [];

  const submit = () => {
    if (!canCreateSmartMagazine(name, criteria, preview.length)) return;
    const id = create(name.trim(), criteria);
    if (id === null) return;
    onCreated(id);
    setName("");
    setQuery("");
    setTags([]);
    setMinRating(0);
    setMaxTime("any");
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="flex max-h-[85vh] flex-col gap-0 overflow-hidden p-0 sm:max-w-[42rem]">
        <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto p-6">
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2 font-serif text-xl">
              <Sparkles className="size-5 text-primary" />
              Create Smart Magazine
            </DialogTitle>
            <DialogDescription>Define search criteria and your magazine will automatically update when new recipes match.</DialogDescription>
          </DialogHeader>

          <div className="grid gap-2">
            <Label htmlFor={ids.name}>Magazine Name *</Label>
            <Input id={ids.name} value={name} onChange={(e) => setName(e.target.value)} placeholder="e.g., Quick Weeknight Dinners" />
          </div>

          <Separator />

          <div className="grid gap-4">
            <h3 className="flex items-center gap-2 text-sm font-semibold">
              <Search className="size-4" />
              Search Criteria
            </h3>
            <div className="grid gap-2">
              <Label htmlFor={ids.query}>Text Search</Label>
              <Input id={ids.query} value={query} onChange={(e) => setQuery(e.target.value)} placeholder="Search in titles, ingredients, method..." />
            </div>

            <div className="grid gap-2">
              <Label className="flex items-center gap-2">
                <Tag className="size-4" />
                Tags
              </Label>
              <Popover open={tagsOpen} onOpenChange={setTagsOpen}>
                <PopoverTrigger asChild>
                  <Button variant="outline" className="h-auto min-h-9 w-full flex-wrap justify-start gap-1 font-normal">
                    {tags.length === 0 ? (
                      <span className="text-muted-foreground">Select tags...</span>
                    ) : (
                      <>
                        {tags.slice(0, SHOWN_TAGS).map((tag, i) => (
                          <Badge key={`${i}:${tag}`} variant="secondary" className="text-xs">
                            {tag}
                          </Badge>
                        ))}
                        {tags.length > SHOWN_TAGS && (
                          <Badge variant="secondary" className="text-xs">
                            +{tags.length - SHOWN_TAGS} more
                          </Badge>
                        )}
                      </>
                    )}
                  </Button>
                </PopoverTrigger>
                <PopoverContent className="w-64 p-0" align="start">
                  <Command>
                    <CommandInput placeholder="Search tags..." />
                    <CommandList className="max-h-none">
                      <CommandEmpty>No tags found.</CommandEmpty>
                      <ScrollArea className="h-48">
                        {allTags.map((tag, i) => (
                          <TagChoiceItem key={`${i}:${tag}`} tag={tag} chosen={tags.includes(tag)} onToggle={toggleTag} className="mx-1" />
                        ))}
                      </ScrollArea>
                    </CommandList>
                  </Command>
                </PopoverContent>
              </Popover>
            </div>

            <div className="grid gap-3">
              <Label id={ids.rating} className="flex items-center gap-2">
                <Star className="size-4" />
                Minimum Rating: {minRating > 0 ? `${minRating}/10` : "Any"}
              </Label>
              <Slider aria-labelledby={ids.rating} min={0} max={10} step={1} value={[minRating]} onValueChange={(v) => setMinRating(v[0] ?? 0)} />
            </div>

            <div className="grid gap-2">
              <Label htmlFor={ids.time} className="flex items-center gap-2">
                <Clock className="size-4" />
                Maximum Cook Time
              </Label>
              <Select value={maxTime} onValueChange={setMaxTime}>
                <SelectTrigger id={ids.time} className="w-full">
                  <SelectValue placeholder="Any time" />
                </SelectTrigger>
                <SelectContent>
                  {MAX_TIME_OPTIONS.map((option) => (
                    <SelectItem key={option.value} value={option.value}>
                      {option.label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
          </div>

          <Separator />

          <div data-slot="smart-magazine-preview" className="grid gap-3">
            <h3 className="flex items-center gap-2 text-sm font-semibold">
              <BookOpen className="size-4" />
              Matching Recipes
              <Badge variant="secondary">{preview.length} recipes</Badge>
            </h3>
            {!hasCriteria(criteria) ? (
              <div className="flex flex-col items-center gap-2 py-6 text-center text-sm text-muted-foreground">
                <Search className="size-8 opacity-40" />
                <p>Set search criteria to see matching recipes</p>
              </div>
            ) : preview.length === 0 ? (
              <div className="flex flex-col items-center gap-1 py-6 text-center text-sm text-muted-foreground">
                <BookOpen className="mb-1 size-8 opacity-40" />
                <p>No recipes match your criteria</p>
                <p className="text-xs">Try adjusting your search</p>
              </div>
            ) : (
              <ScrollArea className="h-48 rounded-md border">
                <div className="p-1">
                  <RecipeResultList results={preview.slice(0, PREVIEW_ROWS)} className="[&>li]:cursor-default" />
                  {preview.length > PREVIEW_ROWS && (
                    <p className="px-2 py-2 text-center text-xs text-muted-foreground">+{preview.length - PREVIEW_ROWS} more recipes</p>
                  )}
                </div>
              </ScrollArea>
            )}
          </div>
        </div>

        <div className="flex flex-col-reverse gap-2 border-t px-6 py-4 sm:flex-row sm:justify-end">
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button disabled={!canCreateSmartMagazine(name, criteria, preview.length)} onClick={submit}>
            <Check />
            Create Smart Magazine
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
