// The report's search dialog as it looks, light and dark, with and without
// motion, with hits and with none, at three widths.
import { after, before, describe, it } from "node:test";
import { shot } from "./harness.mjs";
import { startRig } from "./reportrig.mjs";
import { field, focused, layer, openReport } from "./searchworld.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

describe("search dialog looks", () => {
  it("looks: light and dark, with and without motion, with hits and with none", async () => {
    const { page } = await openReport(r);
    const settled = () => page.evaluate(() => Promise.all(document.querySelector('[data-jeq="search"]').getAnimations({ subtree: true }).map((a) => a.finished)));
    for (const colorScheme of ["light", "dark"]) {
      for (const reducedMotion of ["reduce", "no-preference"]) {
        await page.emulateMedia({ colorScheme, reducedMotion });
        await page.setViewportSize({ width: 1280, height: 900 });
        await page.getByRole("button", { name: "Search this repository" }).click();
        await focused(page);
        const name = `${colorScheme}-${reducedMotion === "reduce" ? "still" : "moving"}`;
        for (const [query, what] of [["", "hits"], ["zzz", "none"]]) {
          await field(page).fill(query);
          for (const width of [800, 1280, 1600]) {
            await page.setViewportSize({ width, height: 900 });
            await settled();
            await shot(page, `report-search-${what}-${name}-${width}`);
          }
        }
        await page.keyboard.press("Escape");
        await layer(page).waitFor({ state: "detached" });
      }
    }
    await page.context().close();
  });
});
