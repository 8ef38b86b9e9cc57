// The search dialog's world: a stored dataset of three crates, 33 files, two
// types and two of 900 functions, and the report opened on it.
import { dataset, repository } from "./reportrig.mjs";

function fixture() {
  const d = dataset("o/r", { packages: 3 });
  for (let i = 0; i < 30; i++) d.files.push({ eff: {}, id: `file:c0/src/m${i}.rs`, lines: 10 + i, n: 1, path: `c0/src/m${i}.rs`, pkg: "pkg:c0" });
  d.types = [
    { fields: [], file: "c0/src/lib.rs", id: "type:RingBuffer", k: "struct", lines: 9, name: "RingBuffer", pkg: "c0", uses: 9 },
    { fields: [], file: "c1/src/lib.rs", id: "type:ScoreRingView", k: "struct", lines: 9, name: "ScoreRingView", pkg: "c1", uses: 3 },
  ];
  d.functions = [
    { eff: ["spawns"], file: "c2/src/lib.rs", id: "sym:score_ring", k: "fn", lines: 30, name: "score_ring", p: [], pkg: "c2", r: null },
    { eff: [], file: "c2/src/lib.rs", id: "sym:read_buf_now", k: "fn", lines: 5, name: "read_buf_now", p: [["a", "u8", []], ["b", "u8", []], ["c", "u8", []]], pkg: "c2", r: null },
  ];
  d.totals = { ...d.totals, types: 2, functions: 900, notable: 2 };
  return d;
}

export const HINT = " Functions are searchable where they carry an effect, return an unstructured error, or take three or more parameters — 2 of 900.";

export async function openReport(r, { viewport = { width: 1280, height: 900 }, hold = false } = {}) {
  r.w.repos["o/r"] = repository("o/r");
  const short = r.w.repos["o/r"].commits[0].sha.slice(0, 8);
  r.w.store[`/store/o/r/${short}.json`] = fixture();
  const release = hold ? r.hold("origin", new RegExp(`^/store/o/r/${short}`)) : null;
  const context = await r.browser.newContext({ viewport, reducedMotion: "reduce", colorScheme: "light", serviceWorkers: "block", ignoreHTTPSErrors: true });
  const page = await r.open("/o/r", { context });
  if (!hold) await page.getByRole("button", { name: "Search this repository" }).waitFor();
  return { page, short, release };
}

export const field = (page) => page.getByRole("combobox", { name: "Search this repository" });
export const layer = (page) => page.locator('[data-jeq="search"]');
export const rows = (page) =>
  page.locator('[role="option"]').evaluateAll((els) => els.map((e) => `${e.querySelector('[data-jeq="hit-kind"]').textContent} ${e.querySelector('[data-jeq="hit-name"]').textContent}`));
export const selected = (page) => page.locator('[role="option"]').evaluateAll((els) => els.filter((e) => e.getAttribute("aria-selected") === "true").map((e) => e.id));
export const active = (page) => field(page).getAttribute("aria-activedescendant");
export const address = (page) => page.evaluate(() => location.pathname + location.hash);
export const focused = (page) => page.waitForFunction(() => document.activeElement?.classList.contains("r-find-field"));
