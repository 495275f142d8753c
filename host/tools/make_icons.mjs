// Draws the product icon once as SVG and renders every icon file from it with
// the system Chromium: the web icons (web/public) and the bundle icons (host/icons).
// Run from the repository root: node host/tools/make_icons.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const require = createRequire(resolve("web/package.json"));
const { chromium } = require("playwright-core");

const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128">
  <rect width="128" height="128" rx="28" fill="#fff4ec"/>
  <path d="M40 66 L64 118 L88 66 Z" fill="#e0a458"/>
  <path d="M46 74 L82 74 M50 86 L78 86 M55 98 L73 98" stroke="#c4863c" stroke-width="4" stroke-linecap="round"/>
  <circle cx="64" cy="50" r="32" fill="#e84a6f"/>
  <circle cx="52" cy="40" r="8" fill="#f58ba4"/>
  <path d="M34 62 Q44 72 54 64 Q64 74 74 64 Q84 72 94 62" fill="none" stroke="#c7324f" stroke-width="5" stroke-linecap="round"/>
</svg>
`;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--headless"] });
const page = await browser.newPage();
await page.setContent("<html><body></body></html>");

/** Renders the icon at `size` pixels as PNG or JPEG (on white) bytes. */
async function render(size, type = "image/png") {
  const dataUrl = await page.evaluate(
    async ({ svg, size, type }) => {
      const img = new Image();
      img.src = "data:image/svg+xml;base64," + btoa(svg);
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = size;
      const ctx = canvas.getContext("2d");
      if (type === "image/jpeg") {
        ctx.fillStyle = "#ffffff";
        ctx.fillRect(0, 0, size, size);
      }
      ctx.drawImage(img, 0, 0, size, size);
      return canvas.toDataURL(type, 0.9);
    },
    { svg, size, type },
  );
  return Buffer.from(dataUrl.split(",")[1], "base64");
}

/** An ICO file whose images are PNGs (allowed since Windows Vista). */
function ico(images) {
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach(({ size, png }, i) => {
    const e = 6 + 16 * i;
    header.writeUInt8(size >= 256 ? 0 : size, e);
    header.writeUInt8(size >= 256 ? 0 : size, e + 1);
    header.writeUInt16LE(1, e + 4); // planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(png.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([header, ...images.map((i) => i.png)]);
}

/** A macOS icon set with PNG members. */
function icns(members) {
  const chunks = members.map(({ type, png }) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, "ascii");
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const head = Buffer.alloc(8);
  head.write("icns", 0, "ascii");
  head.writeUInt32BE(8 + chunks.reduce((n, c) => n + c.length, 0), 4);
  return Buffer.concat([head, ...chunks]);
}

const web = "web/public";
const host = "host/icons";
mkdirSync(join(web, "branding"), { recursive: true });
mkdirSync(host, { recursive: true });

const png = {};
for (const size of [16, 24, 32, 48, 64, 128, 180, 192, 256, 384, 512, 1024]) png[size] = await render(size);

const files = {
  [`${web}/favicon.svg`]: svg,
  [`${web}/branding/SorbelIcon.svg`]: svg,
  [`${web}/favicon-16x16.png`]: png[16],
  [`${web}/favicon-32x32.png`]: png[32],
  [`${web}/favicon.ico`]: ico([16, 32, 48].map((size) => ({ size, png: png[size] }))),
  [`${web}/apple-touch-icon.png`]: png[180],
  [`${web}/android-chrome-192x192.png`]: png[192],
  [`${web}/android-chrome-512x512.png`]: png[512],
  [`${web}/branding/SorbelIcon.png`]: png[128],
  [`${web}/branding/SorbelIcon@2x.png`]: png[256],
  [`${web}/branding/SorbelIcon@3x.png`]: png[384],
  [`${web}/branding/SorbelIcon.jpg`]: await render(128, "image/jpeg"),
  [`${web}/branding/SorbelIcon@2x.jpg`]: await render(256, "image/jpeg"),
  [`${host}/32x32.png`]: png[32],
  [`${host}/128x128.png`]: png[128],
  [`${host}/128x128@2x.png`]: png[256],
  [`${host}/icon.ico`]: ico([16, 24, 32, 48, 64, 128, 256].map((size) => ({ size, png: png[size] }))),
  [`${host}/icon.icns`]: icns([
    { type: "ic07", png: png[128] },
    { type: "ic08", png: png[256] },
    { type: "ic09", png: png[512] },
    { type: "ic10", png: png[1024] },
  ]),
};
for (const [path, data] of Object.entries(files)) writeFileSync(path, data);
await browser.close();
console.log(`make_icons: wrote ${Object.keys(files).length} files`);
