// One reading of a range of two numbers, for amounts and times alike: "8-10",
// "8–10", "8—10", "8 to 10" and "8 or 10" each name the same range, and a
// range that must count as one number counts as its upper bound (bake until
// done, buy enough).

/** What joins the two numbers of a range, as a pattern source. */
export const RANGE_JOINER = "(?:[-\\u2013\\u2014]|to|or)";

/**
 * Pattern source of the lower bound of a range and its joiner, optional,
 * standing before the number a phrase counts: "8 to " in "8 to 10 minutes".
 */
export const OPTIONAL_RANGE_START = `(?:\\d+\\s*${RANGE_JOINER}\\s*)?`;
