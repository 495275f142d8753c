interface ImportMetaEnv {
  /** The relay used when the user has chosen none; empty means no relay is dialled. */
  readonly VITE_DEFAULT_RELAY_URL?: string;
}

interface ImportMetaEnv {
  /** The product's web address (https scheme and host, no trailing "/"); sync links start with it. */
  readonly VITE_PRODUCT_WEB_URL?: string;
}
