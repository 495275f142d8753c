interface ImportMetaEnv {
  /** The product's own relay (wss), shown as the example relay address; never dialled by itself. */
  readonly VITE_PRODUCT_RELAY_URL?: string;
}
