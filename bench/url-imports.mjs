// Node module hooks for benches that load the store: an asset imported with
// "?url" (as Vite serves it to the browser) gives its file address instead.
export async function resolve(specifier, context, nextResolve) {
  if (!specifier.endsWith("?url")) return nextResolve(specifier, context);
  const { url } = await nextResolve(specifier.slice(0, -"?url".length), context);
  return { url: `data:text/javascript,export default ${encodeURIComponent(JSON.stringify(url))};`, shortCircuit: true };
}
