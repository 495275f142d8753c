interface ImportMetaEnv {
  /** The update server (https); empty means the mobile shell's update check has no manifest to read. */
  readonly VITE_UPDATE_SERVER_URL?: string;
}
