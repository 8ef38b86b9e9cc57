import { build, defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { SAMPLE_REPO } from "./src/report/endpoints";

// The desktop shell embeds the output folder; the build passes it in so the
// source tree stays clean.
const outDir = (globalThis as { process?: { env: Record<string, string | undefined> } }).process
  ?.env.JEQ_WEB_OUT ?? "dist";

// The report's one pre-rendered page lives where its sample repository's
// address finds it; its asset addresses are absolute, so it may move.
function reportRoute(): Plugin {
  return {
    name: "jeq-report-route",
    apply: "build",
    generateBundle: {
      order: "post",
      handler(_options, bundle) {
        const page = bundle["report.html"];
        if (!page) return;
        delete bundle["report.html"];
        page.fileName = `${SAMPLE_REPO}/index.html`;
        bundle[page.fileName] = page;
      },
    },
  };
}

// The report's workers are classic scripts at fixed addresses, each one file
// with everything it imports, so a page can start them by name alone.
const workers: Record<string, string> = {
  "jeq-analysis": "src/report/analysis/coordinator.ts",
  "jeq-reader": "src/report/analysis/reader.ts",
};

function classicWorkers(): Plugin {
  let out = outDir;
  return {
    name: "jeq-classic-workers",
    apply: "build",
    configResolved(config) {
      out = config.build.outDir;
    },
    async closeBundle() {
      for (const [name, entry] of Object.entries(workers)) {
        await build({
          configFile: false,
          logLevel: "warn",
          publicDir: false,
          build: {
            outDir: out,
            emptyOutDir: false,
            lib: { entry, formats: ["iife"], name: name.replace(/-/g, "_"), fileName: () => `${name}.js` },
          },
        });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), reportRoute(), classicWorkers()],
  base: "/",
  build: {
    outDir,
    emptyOutDir: true,
    // Inlined data: URLs would need a looser content policy.
    assetsInlineLimit: 0,
    rollupOptions: { input: { main: "index.html", report: "report.html" } },
  },
});
