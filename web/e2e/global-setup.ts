import { resolve } from "node:path";
import { existsSync } from "node:fs";
import type { TestProject } from "vitest/node";
import { startStaticServer } from "./static-server.ts";

declare module "vitest" {
  export interface ProvidedContext {
    baseUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const root = resolve(import.meta.dirname, "../dist-test");
  if (!existsSync(root)) throw new Error("dist-test is missing: run `npm run build:test` first");
  const server = await startStaticServer(root);
  project.provide("baseUrl", server.url);
  return server.close;
}
