// Lets Node load the interface's modules the way the bundler does for `?url` imports:
// the module's default export is the file's address, which the store only fetches in a browser.
import { register } from "node:module";

register(
  "data:text/javascript," +
    encodeURIComponent(`
      const PREFIX = "sorbel-url:";
      export async function resolve(specifier, context, next) {
        if (!specifier.endsWith("?url")) return next(specifier, context);
        const target = await next(specifier.slice(0, -"?url".length), context);
        return { url: PREFIX + target.url, shortCircuit: true };
      }
      export async function load(url, context, next) {
        if (!url.startsWith(PREFIX)) return next(url, context);
        return { format: "module", source: "export default " + JSON.stringify(url.slice(PREFIX.length)), shortCircuit: true };
      }
    `),
);
