// A recipe from a web address: the page fetched through the host, decoded by
// its charset, extracted, and its picture addresses made absolute against the
// address the page finally came from.

import { decodeHtmlBytes } from "./charset.ts";
import { extractRecipeFromHtml } from "./web-extract.ts";
import { fetchWithLimits, hostFetch, PAGE_FETCH_LIMITS, type FetchLimits, type HostFetch } from "./fetch.ts";
import type { ScrapedRecipe } from "./scraped-recipe.ts";

const DATA_IMAGE = /^data:image\//i;

/** An http(s) or picture data address; nothing else is ever fetched for a recipe. */
export function isFetchablePictureUrl(url: string): boolean {
  if (DATA_IMAGE.test(url)) return true;
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/** Page picture addresses resolved against the page's final address; unusable ones dropped. */
export function resolvePictureUrls(urls: readonly string[], pageUrl: string): string[] {
  return urls.flatMap((url) => {
    const written = url.trim();
    if (DATA_IMAGE.test(written)) return [written];
    try {
      const absolute = new URL(written, pageUrl).href;
      return isFetchablePictureUrl(absolute) ? [absolute] : [];
    } catch {
      return [];
    }
  });
}

export type ScrapeOptions = { readonly fetch?: HostFetch; readonly limits?: FetchLimits };

/** A page's recipe, and whether the page came from the user's own machine or network. */
export type ScrapedPage = { readonly recipe: ScrapedRecipe; readonly fromLocalNetwork: boolean };

/** The page's recipe, or none when fetching, reading or extracting fails. Any status is read. */
export async function scrapeRecipeUrl(url: string, options: ScrapeOptions = {}): Promise<ScrapedPage | undefined> {
  const fetched = await fetchWithLimits(url, options.limits ?? PAGE_FETCH_LIMITS, options.fetch ?? hostFetch);
  if (!fetched.ok) return undefined;
  const { bytes, contentType, url: finalUrl, localNetwork } = fetched.value;
  const extracted = extractRecipeFromHtml(decodeHtmlBytes(bytes, contentType));
  if (!extracted.success) return undefined;
  return { recipe: { ...extracted.data, images: resolvePictureUrls(extracted.data.images, finalUrl) }, fromLocalNetwork: localNetwork };
}
