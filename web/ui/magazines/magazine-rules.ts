// What magazines hold and how their recipes are chosen: stored collections as
// read, smart criteria and their matching, and the generated "Discover" list.
// Plain functions over the in-memory recipe summaries; the hooks call them on
// every re-read, so each keeps to one linear pass with substring tests.

import type { RecipeSummary } from "../../model/recipe-search.ts";
import type { CollectionId } from "../../model/schema.ts";

export type SmartCriteria = {
  readonly query?: string;
  readonly tags?: readonly string[];
  readonly minRating?: number;
  readonly maxTotalTime?: string;
};

export type Collection = {
  readonly id: CollectionId;
  readonly name: string;
  readonly description?: string;
  readonly isSmart: boolean;
  readonly smartCriteria?: SmartCriteria;
  /** Set when the stored criteria text cannot be read: such a magazine matches nothing. */
  readonly criteriaUnreadable?: true;
};

export type AutoMagazine = {
  readonly id: string;
  readonly name: string;
  readonly description: string;
  readonly recipes: readonly RecipeSummary[];
};

export const AUTO_MAGAZINE_MIN_RECIPES = 3;
export const AUTO_MAGAZINE_MAX_TAG_GROUPS = 6;
export const AUTO_MAGAZINE_SAMPLE_SIZE = 12;
export const SUMMARY_REREAD_MS = 2000;
export const SEARCH_DEBOUNCE_MS = 150;
export const SUMMARY_POLL_MS = 500;

export const SEASONAL_MAGAZINES = [
  {
    key: "spring",
    name: "Spring Favorites",
    description: "Fresh, light dishes perfect for the new season",
    keywords: ["spring", "fresh", "light", "salad", "asparagus", "pea", "lamb", "easter"],
  },
  {
    key: "summer",
    name: "Summer Grilling",
    description: "Fire up the grill with these warm-weather favorites",
    keywords: ["summer", "grill", "bbq", "barbecue", "burger", "corn", "tomato", "watermelon", "picnic"],
  },
  {
    key: "fall",
    name: "Fall Comfort",
    description: "Warm, cozy dishes for crisp autumn days",
    keywords: ["fall", "autumn", "pumpkin", "apple", "cinnamon", "squash", "thanksgiving", "harvest", "maple"],
  },
  {
    key: "winter",
    name: "Winter Warmers",
    description: "Hearty meals to warm you from the inside out",
    keywords: ["winter", "holiday", "christmas", "soup", "stew", "roast", "hot", "cocoa", "comfort"],
  },
] as const;

export const TIME_MAGAZINES = {
  quick: { name: "Quick & Easy", description: "Ready in 30 minutes or less", maxMinutes: 30 },
  weekend: { name: "Weekend Projects", description: "Take your time with these rewarding recipes", minMinutes: 90 },
} as const;

export const MAX_TIME_OPTIONS = [
  { value: "any", label: "Any time" },
  { value: "15", label: "15 minutes or less" },
  { value: "30", label: "30 minutes or less" },
  { value: "45", label: "45 minutes or less" },
  { value: "60", label: "1 hour or less" },
  { value: "90", label: "1.5 hours or less" },
  { value: "120", label: "2 hours or less" },
] as const;
export type MaxTimeValue = (typeof MAX_TIME_OPTIONS)[number]["value"];

// ---------------------------------------------------------------- times

const timePattern = /(\d+)\s*(min|hour|hr)/i;

/** Minutes of the first "<n> min", "<n> hour" or "<n> hr" in the text; null without one. */
export function parseTimeMinutes(text: string | null | undefined): number | null {
  if (text === null || text === undefined || text === "") return null;
  const match = timePattern.exec(text);
  if (match === null) return null;
  const n = Number(match[1]);
  const unit = match[2]!.toLowerCase();
  return unit === "hour" || unit === "hr" ? n * 60 : n;
}

// A time of 0 counts as none when a later field may still tell.
const firstTime = (texts: readonly (string | undefined)[]): number | null => {
  let minutes: number | null = null;
  for (const text of texts) {
    minutes = parseTimeMinutes(text);
    if (minutes !== null && minutes !== 0) return minutes;
  }
  return minutes;
};

type Haystack = {
  readonly text: string;
  readonly minutes: number | null;
  readonly quickMinutes: number | null;
  /** Per entry of SEASONAL_MAGAZINES, worked out on first use. */
  seasons?: readonly boolean[];
  /** The tags that may name a tag magazine, each once. */
  groupTags?: readonly string[];
};

// Summaries are replaced, never changed, when their recipe changes: each is read once.
const haystacks = new WeakMap<RecipeSummary, Haystack>();

function haystackOf(summary: RecipeSummary): Haystack {
  let found = haystacks.get(summary);
  if (found === undefined) {
    found = {
      text: [summary.title, ...summary.tags, ...summary.ingredients].join(" ").toLowerCase(),
      minutes: firstTime([summary.totalTime, summary.cookTime]),
      quickMinutes: firstTime([summary.totalTime, summary.cookTime, summary.prepTime]),
    };
    haystacks.set(summary, found);
  }
  return found;
}

/** The recipe's time: total, else cook (a 0 falls through too). */
export const recipeMinutes = (summary: RecipeSummary): number | null => haystackOf(summary).minutes;

export function matchesSeasonKeywords(summary: RecipeSummary, keywords: readonly string[]): boolean {
  const text = haystackOf(summary).text;
  return keywords.some((keyword) => text.includes(keyword.toLowerCase()));
}

// What the generated list needs of a summary, worked out once, not at every re-read.
function generatedFeatures(summary: RecipeSummary): Required<Haystack> {
  const haystack = haystackOf(summary);
  haystack.seasons ??= SEASONAL_MAGAZINES.map((s) => matchesSeasonKeywords(summary, s.keywords));
  haystack.groupTags ??= [...new Set(summary.tags)].filter((tag) => !seasonalKeywords.has(tag.toLowerCase()));
  return haystack as Required<Haystack>;
}

// ---------------------------------------------------------------- smart criteria

/** The criteria of the dialog's fields, with a key only for each criterion set, in stored order. */
export function buildSmartCriteria(fields: {
  readonly query: string;
  readonly tags: readonly string[];
  readonly minRating: number;
  readonly maxTime: string;
}): SmartCriteria {
  const query = fields.query.trim();
  return {
    ...(query === "" ? {} : { query }),
    ...(fields.tags.length === 0 ? {} : { tags: [...fields.tags] }),
    ...(fields.minRating > 0 ? { minRating: fields.minRating } : {}),
    ...(fields.maxTime === "any" ? {} : { maxTotalTime: `${fields.maxTime} mins` }),
  };
}

export const hasCriteria = (criteria: SmartCriteria): boolean => Object.keys(criteria).length > 0;

/**
 * The stored criteria text as criteria; null when it is not a JSON object.
 * Only data written elsewhere can hold such a text; a key of the wrong type is dropped.
 */
export function parseSmartCriteria(text: string): SmartCriteria | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const tags = Array.isArray(raw.tags) ? raw.tags.filter((t): t is string => typeof t === "string") : [];
  return {
    ...(typeof raw.query === "string" && raw.query.trim() !== "" ? { query: raw.query } : {}),
    ...(tags.length > 0 ? { tags } : {}),
    ...(typeof raw.minRating === "number" && Number.isFinite(raw.minRating) ? { minRating: raw.minRating } : {}),
    ...(typeof raw.maxTotalTime === "string" ? { maxTotalTime: raw.maxTotalTime } : {}),
  };
}

export type CollectionRow = {
  readonly id: CollectionId;
  readonly name: string;
  readonly description: string | null;
  readonly isSmart: number | null;
  readonly smartCriteria: string | null;
};

export function collectionFromRow(row: CollectionRow): Collection {
  const criteria = row.smartCriteria === null || row.smartCriteria === "" ? undefined : parseSmartCriteria(row.smartCriteria);
  return {
    id: row.id,
    name: row.name,
    ...(row.description === null ? {} : { description: row.description }),
    isSmart: row.isSmart === 1,
    ...(criteria === undefined ? {} : criteria === null ? { criteriaUnreadable: true as const } : { smartCriteria: criteria }),
  };
}

/** What a smart card matches with: its criteria, none (every recipe), or null (nothing) when unreadable. */
export const cardCriteria = (collection: Collection): SmartCriteria | null =>
  collection.criteriaUnreadable === true ? null : (collection.smartCriteria ?? {});

/** Whether a summary passes every criterion set. */
export function smartCriteriaTest(criteria: SmartCriteria): (summary: RecipeSummary) => boolean {
  const query = criteria.query?.toLowerCase();
  const tags = criteria.tags === undefined || criteria.tags.length === 0 ? null : new Set(criteria.tags.map((t) => t.toLowerCase()));
  const minRating = criteria.minRating !== undefined && criteria.minRating > 0 ? criteria.minRating : null;
  const limit = parseTimeMinutes(criteria.maxTotalTime);
  return (summary) => {
    if (query !== undefined && !haystackOf(summary).text.includes(query)) return false;
    if (tags !== null && !summary.tags.some((t) => tags.has(t.toLowerCase()))) return false;
    if (minRating !== null && summary.rating < minRating) return false;
    return limit === null || withinLimit(recipeMinutes(summary), limit);
  };
}

/**
 * The summaries, in their order, that pass every criterion set; none for null
 * criteria. With a `remembered` map (one per criteria), each summary is judged
 * once, so a re-read costs a lookup per recipe.
 */
export function smartMagazineRecipes(
  summaries: readonly RecipeSummary[],
  criteria: SmartCriteria | null,
  remembered?: WeakMap<RecipeSummary, boolean>,
): RecipeSummary[] {
  if (criteria === null) return [];
  const passes = smartCriteriaTest(criteria);
  if (remembered === undefined) return summaries.filter(passes);
  return summaries.filter((summary) => {
    let verdict = remembered.get(summary);
    if (verdict === undefined) remembered.set(summary, (verdict = passes(summary)));
    return verdict;
  });
}

/** A recipe without a readable time passes any limit. */
export const withinLimit = (minutes: number | null, limit: number): boolean => minutes === null || minutes <= limit;

// ---------------------------------------------------------------- generated magazines

const seasonalKeywords = new Set<string>(SEASONAL_MAGAZINES.flatMap((s) => s.keywords));

const magazine = (id: string, name: string, description: string, recipes: readonly RecipeSummary[]): AutoMagazine => ({
  id,
  name,
  description,
  recipes,
});

/** The "Discover" magazines of the summaries, in their display order. */
export function buildAutoMagazines(summaries: readonly RecipeSummary[]): AutoMagazine[] {
  const min = AUTO_MAGAZINE_MIN_RECIPES;
  if (summaries.length < min) return [];
  const list: AutoMagazine[] = [];
  const addWhenFull = (id: string, name: string, description: string, recipes: readonly RecipeSummary[]) => {
    if (recipes.length >= min) list.push(magazine(id, name, description, recipes));
  };

  // One pass over the book for every kind.
  const { quick, weekend } = TIME_MAGAZINES;
  const topRated: RecipeSummary[] = [];
  const seasons: RecipeSummary[][] = SEASONAL_MAGAZINES.map(() => []);
  const quickOnes: RecipeSummary[] = [];
  const weekendOnes: RecipeSummary[] = [];
  const groups = new Map<string, RecipeSummary[]>();
  const gems: RecipeSummary[] = [];
  for (const summary of summaries) {
    const features = generatedFeatures(summary);
    if (summary.rating >= 7) topRated.push(summary);
    features.seasons.forEach((inSeason, i) => inSeason && seasons[i]!.push(summary));
    if (features.quickMinutes !== null && features.quickMinutes <= quick.maxMinutes) quickOnes.push(summary);
    if (features.minutes !== null && features.minutes >= weekend.minMinutes) weekendOnes.push(summary);
    for (const tag of features.groupTags) {
      const group = groups.get(tag);
      if (group === undefined) groups.set(tag, [summary]);
      else group.push(summary);
    }
    if (gems.length < AUTO_MAGAZINE_SAMPLE_SIZE && summary.rating >= 5 && summary.rating < 7) gems.push(summary);
  }

  // Array sort is stable: equal ratings keep summary order.
  addWhenFull("auto_top_rated", "Top Rated", "Your highest-rated recipes", topRated.sort((a, b) => b.rating - a.rating));
  SEASONAL_MAGAZINES.forEach((season, i) => addWhenFull(`auto_${season.key}`, season.name, season.description, seasons[i]!));
  addWhenFull("auto_quick", quick.name, quick.description, quickOnes);
  addWhenFull("auto_weekend", weekend.name, weekend.description, weekendOnes);

  const tagGroups = [...groups]
    .filter(([, recipes]) => recipes.length >= min)
    .sort((a, b) => b[1].length - a[1].length)
    .slice(0, AUTO_MAGAZINE_MAX_TAG_GROUPS);
  for (const [tag, recipes] of tagGroups) {
    const lower = tag.toLowerCase();
    list.push(magazine(`auto_tag_${lower.replace(/\s+/g, "_")}`, tag, `${recipes.length} delicious ${lower} recipes`, recipes));
  }

  addWhenFull("auto_hidden_gems", "Hidden Gems", "Underrated recipes worth rediscovering", gems);
  list.push(magazine("auto_recent", "Recently Added", "Your latest recipe additions", newestOf(summaries, AUTO_MAGAZINE_SAMPLE_SIZE)));
  return list;
}

/** The `count` newest summaries, newest first, equal times in summary order: one pass, no sort of the whole book. */
function newestOf(summaries: readonly RecipeSummary[], count: number): RecipeSummary[] {
  const newest: RecipeSummary[] = [];
  for (const s of summaries) {
    if (newest.length === count && byNewest(s.createdAt, newest[count - 1]!.createdAt) >= 0) continue;
    let at = newest.length;
    while (at > 0 && byNewest(s.createdAt, newest[at - 1]!.createdAt) < 0) at--;
    newest.splice(at, 0, s);
    if (newest.length > count) newest.pop();
  }
  return newest;
}

// Creation times are ISO texts, so text order is time order; a recipe without one goes last.
function byNewest(a: string | undefined, b: string | undefined): number {
  if (a === b) return 0;
  if (a === undefined) return 1;
  if (b === undefined) return -1;
  return a < b ? 1 : -1;
}

// ---------------------------------------------------------------- unchanged results

/** `previous` when `next` holds the same items in the same order, so a re-read renders nothing. */
export function keepSameList<T>(previous: readonly T[], next: readonly T[]): readonly T[] {
  if (previous.length !== next.length) return next;
  for (let i = 0; i < next.length; i++) if (previous[i] !== next[i]) return next;
  return previous;
}

/** The new generated list, with each magazine and the list itself kept where nothing changed. */
export function keepSameMagazines(previous: readonly AutoMagazine[], next: readonly AutoMagazine[]): readonly AutoMagazine[] {
  // By position, not id: two spellings of one tag share an id.
  const kept = next.map((m, i) => {
    const old = previous[i];
    return old !== undefined && old.name === m.name && old.description === m.description && keepSameList(old.recipes, m.recipes) === old.recipes
      ? old
      : m;
  });
  return keepSameList(previous, kept);
}

/** The dialog's create button is enabled only with a name, a criterion and a match. */
export const canCreateSmartMagazine = (name: string, criteria: SmartCriteria, previewCount: number): boolean =>
  name.trim() !== "" && hasCriteria(criteria) && previewCount > 0;
