/** The largest MessagePack encoding of one row's values that a write may have. */
export const maxMutationSize = 655_360;
