// Screenshots of the report's levels L1 to L5, each empty and full, at three
// widths, light and dark, with and without reduced motion.
import { after, before, beforeEach, describe, it } from "node:test";
import { shot } from "./harness.mjs";
import { emptyDataset, fullDataset, storeHistory } from "./levelworld.mjs";
import { startRig } from "./reportrig.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

const level = (page) => page.locator('[data-jeq="level"] > section');

describe("level screenshots", () => {
  beforeEach(() => r.reset());

  const WIDTHS = [800, 1280, 1600];
  const LOOKS = [
    { colorScheme: "light", reducedMotion: "reduce" },
    { colorScheme: "light", reducedMotion: "no-preference" },
    { colorScheme: "dark", reducedMotion: "reduce" },
    { colorScheme: "dark", reducedMotion: "no-preference" },
  ];
  const LEVELS = [
    ["system", "/system"],
    ["crates", "/packages"],
    ["files", "/files"],
    ["types", "/types#Config"],
    ["functions", "/functions#run"],
  ];
  for (const [fill, make] of [["full", fullDataset], ["empty", emptyDataset]]) {
    it(`every level ${fill}`, async () => {
      const shorts = storeHistory(r, "o/r", [...Array(19).fill(null), make("o/r")]);
      const page = await r.open(`/o/r/${shorts[19]}/system`);
      await level(page).waitFor();
      for (const [name, rest] of LEVELS) {
        await page.goto(`${r.url}/o/r/${shorts[19]}${rest}`);
        await level(page).waitFor();
        await page.evaluate(() => document.fonts.ready);
        for (const look of LOOKS) {
          await page.emulateMedia(look);
          for (const width of WIDTHS) {
            await page.setViewportSize({ width, height: 900 });
            await page.locator(".r-tabs").scrollIntoViewIfNeeded();
            await shot(page, `report-${name}-${fill}-${width}-${look.colorScheme}${look.reducedMotion === "reduce" ? "-still" : ""}`);
          }
        }
        await page.emulateMedia({ colorScheme: "light", reducedMotion: "reduce" });
      }
    });
  }
});
