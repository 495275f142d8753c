// The cover cards of the magazines screen: stored smart and manual magazines
// and generated ones, alike but for where their recipes come from.

import type { KeyboardEvent } from "react";
import { BookOpen } from "lucide-react";
import type { RecipeSummary } from "../../model/recipe-search.ts";
import type { ImageId } from "../../model/schema.ts";
import { StoredPicture } from "./image-collage.tsx";
import { useCollection, useRecipeSummariesByIds, useSmartMagazineRecipes } from "./magazine-data.ts";
import { cardCriteria, type Collection } from "./magazine-rules.ts";

/** The first picture of the first recipe that has one. */
export const coverImageOf = (recipes: readonly RecipeSummary[]): ImageId | undefined => recipes.find((r) => r.images.length > 0)?.images[0];

type CardFrameProps = {
  readonly name: string;
  readonly count: number;
  readonly cover: ImageId | undefined;
  readonly label?: string;
  readonly onOpen: () => void;
};

function MagazineCardFrame({ name, count, cover, label, onOpen }: CardFrameProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" || event.target !== event.currentTarget) return;
    event.preventDefault();
    onOpen();
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-slot="magazine-card"
      {...(label === undefined ? {} : { "aria-label": label })}
      onClick={onOpen}
      onKeyDown={onKeyDown}
      className="group relative aspect-[4/5] cursor-pointer overflow-hidden rounded-xl border bg-card shadow-sm outline-none transition-all duration-300 hover:-translate-y-1 hover:shadow-xl focus-visible:ring-[3px] focus-visible:ring-ring/50"
    >
      {cover === undefined ? (
        <div className="absolute inset-0 flex items-center justify-center bg-gradient-to-br from-primary/20 to-accent/20">
          <BookOpen className="size-10 text-muted-foreground/30" aria-hidden />
        </div>
      ) : (
        <StoredPicture imageId={cover} alt={`Cover for ${name}`} className="absolute inset-0 transition-transform duration-500 group-hover:scale-105" />
      )}
      <div className="absolute inset-x-0 bottom-0 bg-gradient-to-t from-black/70 via-black/40 to-transparent px-2.5 pt-8 pb-2.5">
        <p className="line-clamp-2 font-serif text-sm leading-tight font-bold text-white">{name}</p>
        <p className="mt-0.5 text-[10px] text-white/70">{count} recipes</p>
      </div>
    </div>
  );
}

const openLabel = (name: string) => `Open ${name} magazine`;

export type StoredCardProps = { readonly collection: Collection; readonly onClick: (recipes: readonly RecipeSummary[]) => void };

export function SmartMagazineCard({ collection, onClick }: StoredCardProps) {
  const recipes = useSmartMagazineRecipes(cardCriteria(collection));
  return (
    <MagazineCardFrame
      name={collection.name}
      count={recipes.length}
      cover={coverImageOf(recipes)}
      label={openLabel(collection.name)}
      onOpen={() => onClick(recipes)}
    />
  );
}

export function ManualMagazineCard({ collection, onClick }: StoredCardProps) {
  const { items, recipeIds } = useCollection(collection.id);
  const recipes = useRecipeSummariesByIds(recipeIds);
  // The items count, also those whose summary has not arrived: the reader shows pages only for summaries.
  return (
    <MagazineCardFrame
      name={collection.name}
      count={items.length}
      cover={coverImageOf(recipes)}
      label={openLabel(collection.name)}
      onOpen={() => onClick(recipes)}
    />
  );
}

export type AutoMagazineCardProps = {
  readonly name: string;
  readonly description: string;
  readonly recipes: readonly RecipeSummary[];
  readonly onClick: () => void;
};

export function AutoMagazineCard({ name, recipes, onClick }: AutoMagazineCardProps) {
  return <MagazineCardFrame name={name} count={recipes.length} cover={coverImageOf(recipes)} onOpen={onClick} />;
}

/** Stands in for a manual card while its items load. */
export function MagazineCardPlaceholder() {
  return <div className="aspect-[4/5] animate-pulse rounded-xl bg-muted" />;
}
