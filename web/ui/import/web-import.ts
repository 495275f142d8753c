// The page's collaborators for saving web and hand-over recipes: the host's
// fetch, the pictures' fitting step and the recipe sheet's method sanitiser.

import { resizeImageSourceToFit } from "../recipes/images/index.ts";
import { sanitizeMethodHtml } from "../../model/method-html.ts";
import { hostFetch, PICTURE_FETCH_LIMITS } from "../../import/fetch.ts";
import { readImportOptions } from "../../import/options.ts";
import type { SaveDeps } from "../../import/save.ts";
import type { ScrapedPage } from "../../import/scrape.ts";

export const webImportDeps: SaveDeps = {
  fetch: hostFetch,
  limits: PICTURE_FETCH_LIMITS,
  fit: (source, fits) => resizeImageSourceToFit(source, fits),
  sanitizeMethod: sanitizeMethodHtml,
  options: () => readImportOptions(),
};

/** The collaborators for one scraped page: its pictures may be local when the page was. */
export const webImportDepsFor = (page: Pick<ScrapedPage, "fromLocalNetwork">): SaveDeps => ({ ...webImportDeps, localPictures: page.fromLocalNetwork });
