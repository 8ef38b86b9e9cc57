// Builds a small page around one component of src/ so a suite can drive it
// in chromium on its own, served with the shell's policy like the real page.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { closingEachTest, launch, openPage, serve } from "./harness.mjs";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const src = join(web, "src");

// `entry` is the TSX of the page's main module; "@src/" names files of src/.
// Answers the folder built in; its "dist" holds the page.
export async function buildMount(entry) {
  // Inside node_modules so that the page's own packages resolve.
  const root = mkdtempSync(join(web, "node_modules", ".jeq-mount-"));
  writeFileSync(join(root, "index.html"), '<!doctype html><html lang="en"><body><div id="root"></div><script type="module" src="/main.tsx"></script></body></html>');
  writeFileSync(join(root, "main.tsx"), entry);
  await build({
    root,
    configFile: false,
    logLevel: "warn",
    plugins: [react()],
    resolve: { alias: { "@src": src } },
    build: { outDir: join(root, "dist"), assetsInlineLimit: 0, minify: false },
  });
  return root;
}

// A rig like harness.rig for a mounted page. Given a suite's browser it
// opens its pages there (each in a context of its own) and leaves it open.
export function mountRig(entry) {
  const r = { browser: null, server: null, root: null, own: false };
  r.start = async (browser = null) => {
    r.root = await buildMount(entry);
    r.server = await serve({}, join(r.root, "dist"));
    r.own = !browser;
    r.browser = browser ?? (await launch());
  };
  r.stop = async () => {
    if (r.own) await r.browser?.close();
    r.server?.close();
    if (r.root) rmSync(r.root, { recursive: true, force: true });
  };
  r.open = closingEachTest((options) => openPage(r.browser, r.server.url, options));
  return r;
}
