// A loopback update source for the update test host: a signing key made for
// this process, a manifest offering one version, and a signed installer
// script that records its arguments and exits.
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";

const { publicKey, privateKey } = generateKeyPairSync("ed25519");
const keyId = randomBytes(8);

/** The host's key setting: base64 of a minisign public-key file. */
export const UPDATE_KEY_SETTING = (() => {
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x ?? "", "base64url");
  const line = Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64");
  return Buffer.from(`untrusted comment: minisign public key\n${line}\n`).toString("base64");
})();

/** A minisign signature file (prehashed) over `data` with this trusted comment. */
export function signatureFile(data: Buffer, comment: string): string {
  const signature = sign(null, createHash("blake2b512").update(data).digest(), privateKey);
  const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
  const line = Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64");
  return `untrusted comment: test signature\n${line}\ntrusted comment: ${comment}\n${global.toString("base64")}\n`;
}

export type UpdateSourceOptions = {
  /** The installer writes its arguments into this file. */
  marker: string;
  /** Serve the package with a line appended after signing. */
  tamper?: boolean;
  /** The version the manifest offers and the signature names. */
  version?: string;
  /** Send the package in this many parts, `gap` ms apart (300 by default). */
  parts?: number;
  gap?: number;
  /** Bytes of padding after the installer's last command, so the package has a size. */
  padding?: number;
};

export type UpdateSource = {
  /** The manifest's address, for SORBEL_TEST_UPDATE_ENDPOINT. */
  endpoint: string;
  packageUrl: string;
  packageBytes: number;
  /** How often the manifest was asked for. */
  manifestRequests(): number;
  close(): void;
};

export async function startUpdateSource(options: UpdateSourceOptions): Promise<UpdateSource> {
  const { marker, tamper = false, version = "0.3.0", parts = 1, gap = 300, padding = 0 } = options;
  // The shell stops at "exit" and never reads the padding.
  const installer = Buffer.concat([
    Buffer.from(`#!/bin/sh\necho "$@" > "${marker}"\nexit 0\n#`),
    Buffer.alloc(padding, "x"),
    Buffer.from("\n"),
  ]);
  const served = tamper ? Buffer.concat([installer, Buffer.from("# edited\n")]) : installer;
  const signature = Buffer.from(signatureFile(installer, `timestamp:1\tfile:sorbel-installer\tversion:${version}`)).toString("base64");
  let manifestRequests = 0;
  const server = createServer((req, res) => {
    if (req.url === "/manifest.json") {
      manifestRequests++;
      res.writeHead(200, { "content-type": "application/json" });
      res.end(
        JSON.stringify({
          version,
          notes: "Faster search",
          pub_date: "2026-12-01T00:00:00Z",
          platforms: { "linux-x86_64": { url: `${base}/package`, signature } },
        }),
      );
      return;
    }
    res.writeHead(200, { "content-type": "application/octet-stream", "content-length": served.length });
    const size = Math.ceil(served.length / parts);
    const send = (i: number) => {
      if (i >= parts - 1) return void res.end(served.subarray(i * size));
      res.write(served.subarray(i * size, (i + 1) * size));
      setTimeout(() => send(i + 1), gap);
    };
    send(0);
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    endpoint: `${base}/manifest.json`,
    packageUrl: `${base}/package`,
    packageBytes: served.length,
    manifestRequests: () => manifestRequests,
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}
