// The order of titles as people read them: by the page's language, letter case
// and accents as its alphabet places them, and numbers by their value, so
// "Paella 2" comes before "Paella 10".
const titleCollator = new Intl.Collator(undefined, { numeric: true });

export const compareTitles = (a: string, b: string): number => titleCollator.compare(a, b);
