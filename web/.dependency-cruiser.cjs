// Import rules for the interface, checked by scripts/test.sh.
// The store is layered core < sync < worker < client: a layer imports only the
// layers below it, and the rest of the interface reaches the store only through
// core and client; only client knows React. No folder may import, even indirectly, one that imports it.
// Tests and their fixtures may set up a whole store, so they are not cruised.
const above = { core: "sync|worker|client", sync: "worker|client", worker: "client" };

module.exports = {
  forbidden: [
    ...Object.entries(above).map(([layer, higher]) => ({
      name: `store-${layer}-imports-higher-layer`,
      severity: "error",
      from: { path: `^store/${layer}/` },
      to: { path: `^store/(${higher})/` },
    })),
    {
      name: "store-imports-interface",
      severity: "error",
      from: { path: "^store/" },
      to: { path: "^(model|ui|ingredients|import)/" },
    },
    {
      name: "interface-imports-store-internals",
      severity: "error",
      from: { path: "^(model|ui|ingredients|import)/" },
      to: { path: "^store/(sync|worker)/" },
    },
    {
      // The import's logic (worker, archive reader, extraction, saving) runs without the
      // interface; its dialogs and screen live in ui/import and are handed what they need.
      name: "import-logic-imports-interface",
      severity: "error",
      from: { path: "^import/" },
      to: { path: "^ui/|node_modules/(react|react-dom|react-router|lucide-react)/" },
    },
    {
      name: "store-below-client-imports-react",
      severity: "error",
      from: { path: "^store/(core|sync|worker)/" },
      to: { path: "node_modules/(react|react-dom)/" },
    },
    {
      name: "folder-cycle",
      severity: "error",
      scope: "folder",
      from: {},
      to: { circular: true },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    // Browser tests, test pages and benchmarks drive the store's insides on purpose.
    exclude: { path: ["^(dist|dist-test|e2e|test-pages)/", "\\.test\\.tsx?$", "fixture\\.ts$"] },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js"] },
  },
};
