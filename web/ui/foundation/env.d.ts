interface ImportMetaEnv {
  /** Base address of the web-font service; empty or missing means system fonts only. */
  readonly VITE_FONT_SERVICE_URL?: string;
}
