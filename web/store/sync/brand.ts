declare const brand: unique symbol;

/** A compile-time mark that keeps, say, an owner id apart from any other text. */
export type Branded<T, B extends string> = T & { readonly [brand]: B };
