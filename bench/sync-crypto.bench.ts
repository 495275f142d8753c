// Encrypt-and-pad throughput of change records: PADME padding, then XChaCha20-Poly1305.
import { createSymmetricCrypto, padmePadding } from "../web/store/sync/index.ts";
import { sized } from "./quick.ts";

const symmetric = createSymmetricCrypto({
  randomBytes: { create: (n) => crypto.getRandomValues(new Uint8Array(n)) },
});
const key = crypto.getRandomValues(new Uint8Array(32));

const encryptAndPad = (record: Uint8Array) => {
  const padded = new Uint8Array(record.length + padmePadding(record.length).length);
  padded.set(record);
  return symmetric.encrypt(padded, key);
};

// CPU time of this process: the work is single-threaded, and on a shared
// machine wall time mostly measures the other processes.
const cpuMillis = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
};

// Runs `fn` for about `ms` of CPU time after a warm-up and returns calls per second.
const measure = (fn: () => unknown, ms = sized(1000, 5)): number => {
  const warmUntil = cpuMillis() + ms / 4;
  while (cpuMillis() < warmUntil) fn();
  let calls = 0;
  const start = cpuMillis();
  let elapsed = 0;
  while (elapsed < ms) {
    for (let i = 0; i < 16; i++) fn();
    calls += 16;
    elapsed = cpuMillis() - start;
  }
  return (calls * 1000) / elapsed;
};

const small = crypto.getRandomValues(new Uint8Array(256));
const large = crypto.getRandomValues(new Uint8Array(64 * 1024));

// The large case first: after many small calls V8 keeps code tuned for them.
const largeOps = measure(() => encryptAndPad(large));
const smallOps = measure(() => encryptAndPad(small));
console.log(`sync encrypt-and-pad 256 B: ${Math.round(smallOps)} ops/s`);
console.log(`sync encrypt-and-pad 64 KiB: ${((largeOps * large.length) / 1e6).toFixed(1)} MB/s`);
