// Recipe pictures: choosing, downscaling, storing, ordering and recompressing.
export * from "./size.ts";
export * from "./resize.ts";
export * from "./pick.ts";
export * from "./images-store.ts";
export * from "./order.ts";
export * from "./upload.ts";
export * from "./recompress.ts";
export * from "./hooks.ts";
export { RecipeImageUploadTile } from "./RecipeImageUploadTile.tsx";
export { RecipeImageThumbnail } from "./RecipeImageThumbnail.tsx";
export { ManageImagesDialog } from "./ManageImagesDialog.tsx";
