import { defineConfig, type Plugin } from "vite";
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

export default defineConfig({
  plugins: [react(), reportRoute()],
  base: "/",
  build: {
    outDir,
    emptyOutDir: true,
    // Inlined data: URLs would need a looser content policy.
    assetsInlineLimit: 0,
    rollupOptions: { input: { main: "index.html", report: "report.html" } },
  },
});
