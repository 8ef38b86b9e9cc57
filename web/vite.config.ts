import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The desktop shell embeds the output folder; the build passes it in so the
// source tree stays clean.
const outDir = (globalThis as { process?: { env: Record<string, string | undefined> } }).process
  ?.env.JEQ_WEB_OUT ?? "dist";

export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir,
    emptyOutDir: true,
    // Inlined data: URLs would need a looser content policy.
    assetsInlineLimit: 0,
  },
});
