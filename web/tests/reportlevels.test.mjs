// The report's levels L1 to L5 on stored datasets: their texts, the effect
// badges, the scope each address gives, the grid and graph modes, the row
// and card limits with their footers, the focus, and screenshots of each
// level empty and full.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { emptyDataset, fullDataset, crates, storeHistory } from "./levelworld.mjs";
import { startRig } from "./reportrig.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

const level = (page) => page.locator('[data-jeq="level"] > section');
const texts = (locator) => locator.evaluateAll((els) => els.map((e) => e.textContent));
const rows = (page, table) => page.locator(`[data-jeq="${table}"] tbody tr`).evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

// Opens the newest of a stored history whose last commit carries `doc`.
async function openAt(doc, rest, options) {
  const shorts = storeHistory(r, "o/r", [...Array(19).fill(null), doc]);
  const page = await r.open(`/o/r/${shorts[19]}${rest}`, options);
  await level(page).waitFor();
  page.at = shorts[19];
  return page;
}

const LIGHT = { accent: "rgb(192, 59, 46)", button: "rgb(240, 193, 78)", red: "rgb(192, 59, 46)", yellow: "rgb(224, 167, 46)", soft: "rgb(85, 72, 63)", rule: "rgb(222, 210, 189)" };
const chipColours = (locator) => locator.evaluateAll((els) => els.map((e) => [e.textContent, getComputedStyle(e).color, getComputedStyle(e).borderTopColor]));

describe("system level", () => {
  beforeEach(() => r.reset());

  it("lists the programs it starts and the variables it reads", async () => {
    const page = await openAt(fullDataset("o/r"), "/system");
    assert.equal(await page.locator(".l-title").innerText(), "What it touches outside itself");
    assert.equal(await page.locator(".l-intro").innerText(), "Every process, variable and capability the binaries can reach. The only elevation small enough to read whole.");
    assert.deepEqual(await texts(page.locator(".l-section")), ["Processes it can start", "Environment variables read"]);
    assert.deepEqual(await texts(page.locator('[data-jeq="processes"] th')), ["target", "sites", "how the name is decided", "first site"]);
    assert.deepEqual(await rows(page, "processes"), [
      ["<dynamic>", "3", "cargo_path() ← $CARGO", "crates/core/src/spawn.rs:44"],
      ["sh", "2", "literal", "crates/core/src/lib.rs:10"],
      ["git", "1", "from git_bin()", "crates/core/src/lib.rs:7"],
      ["make", "1", "unresolved", "crates/core/src/lib.rs:9"],
    ]);
    // A resolved program is bold, "<dynamic>" faint; the variable of an env spawn is red.
    const first = page.locator('[data-jeq="processes"] tbody tr').first();
    assert.equal(await first.locator("td").first().locator(".l-faint").count(), 1);
    assert.equal(await page.locator('[data-jeq="processes"] tbody tr').nth(1).locator("td b").innerText(), "sh");
    assert.equal(await first.locator(".l-red").innerText(), "$CARGO");
    assert.equal(await first.locator(".l-accent").innerText(), "cargo_path()");
    assert.deepEqual(await chipColours(page.locator('[data-jeq="variables"] .l-chip')), [
      ["PATH 3", LIGHT.accent, LIGHT.button],
      ["HOME 2", LIGHT.accent, LIGHT.button],
      ["<dynamic> 1", LIGHT.soft, LIGHT.rule],
    ]);
  });

  it("keeps only the heads and an empty chip row without such effects", async () => {
    const page = await openAt(emptyDataset("o/r"), "/system");
    assert.deepEqual(await rows(page, "processes"), []);
    assert.equal(await page.locator('[data-jeq="processes"] th').count(), 4);
    assert.equal(await page.locator('[data-jeq="variables"] > *').count(), 0);
  });
});

describe("crate level", () => {
  beforeEach(() => r.reset());

  it("cards the crates by size with their bars and effect badges", async () => {
    const page = await openAt(fullDataset("o/r"), "/packages");
    assert.equal(await page.locator(".l-title").innerText(), "3 crates");
    assert.equal(await page.locator(".l-intro").innerText(), "Sized by lines, badged by what each reaches. Selecting one scopes every elevation below.");
    assert.deepEqual(await page.locator(".l-mode").evaluateAll((b) => b.map((x) => [x.textContent, x.getAttribute("aria-pressed")])), [["grid", "true"], ["graph", "false"]]);
    const cards = page.locator(".l-card");
    assert.deepEqual(await texts(cards.locator(".l-card-name")), ["core", "cli", "util"]);
    assert.deepEqual(await texts(cards.locator(".l-card-sizes")), ["2 files10,000 lines", "1 files500 lines", "1 files1 lines"]);
    assert.deepEqual(await cards.locator(".l-bar-fill").evaluateAll((els) => els.map((e) => e.style.width)), ["100%", "5%", "3%"]);
    // Every kind in the shared order, each in its colours; a crate without effects says so.
    assert.deepEqual(await chipColours(cards.first().locator(".l-chip")), [
      ["spawn 2", LIGHT.accent, LIGHT.button],
      ["env 3", LIGHT.accent, LIGHT.button],
      ["exit 1", LIGHT.red, LIGHT.red],
      ["unsafe 1", LIGHT.yellow, LIGHT.yellow],
      ["fs 4", LIGHT.soft, LIGHT.rule],
      ["net 1", LIGHT.soft, LIGHT.rule],
    ]);
    assert.deepEqual(await chipColours(cards.nth(2).locator(".l-chip")), [["no effects", LIGHT.soft, LIGHT.rule]]);
    const minimum = await page.locator(".l-grid").evaluate((g) => [getComputedStyle(g).columnGap, getComputedStyle(g).gridTemplateColumns.split(" ").map(parseFloat)]);
    assert.equal(minimum[0], "9px");
    assert.ok(minimum[1].every((w) => w >= 204), String(minimum[1]));
    await cards.nth(2).click();
    await page.waitForFunction((at) => location.pathname === `/o/r/${at}/packages/util`, page.at);
    assert.equal(await page.locator('[data-jeq="level"]').getAttribute("data-level"), "L3");
    assert.equal(await page.locator(".l-intro").innerText(), "In util. Ordered by size. Selecting one scopes Types and Functions.");
    assert.deepEqual(await texts(page.locator(".l-card-name")), ["src/lib.rs"]);
  });

  it("counts a thousand crates without digit grouping in its heading", async () => {
    const many = crates("o/r", Array.from({ length: 1000 }, (_, i) => ({ name: `c${i}`, lines: 1000 + i })));
    const page = await openAt(many, "/packages");
    assert.equal(await page.locator(".l-title").innerText(), "1000 crates");
    assert.equal(await page.locator(".l-card").first().locator(".l-card-sizes").textContent(), "1 files1,999 lines");
  });

  it("shows the grid again on each visit", async () => {
    const page = await openAt(fullDataset("o/r"), "/packages");
    await page.getByRole("button", { name: "graph" }).click();
    await page.locator('[data-jeq="graph"]').waitFor();
    assert.equal(await page.locator(".l-intro").innerText(), "Which crate draws on which. Drag a node to arrange it, drag the background to pan, and the gear tunes the physics.");
    assert.equal(await page.getByRole("button", { name: "graph" }).getAttribute("aria-pressed"), "true");
    await page.locator('.r-tab[data-level="L3"]').click();
    await page.waitForFunction(() => document.querySelector('[data-jeq="level"]').dataset.level === "L3");
    await page.locator('.r-tab[data-level="L2"]').click();
    await page.locator(".l-card").first().waitFor();
    assert.equal(await page.getByRole("button", { name: "grid" }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.locator('[data-jeq="graph"]').count(), 0);
  });
});

describe("file level and the scope", () => {
  beforeEach(() => r.reset());

  it("cards the files by size with shortened paths", async () => {
    const page = await openAt(fullDataset("o/r"), "/files");
    assert.equal(await page.locator(".l-title").innerText(), "5 files");
    assert.equal(await page.locator(".l-intro").innerText(), "Ordered by size. Selecting one scopes Types and Functions.");
    const cards = page.locator(".l-card");
    assert.deepEqual(await texts(cards.locator(".l-card-name")), ["src/lib.rs", "src/spawn.rs", "src/main.rs", "build.rs", "src/lib.rs"]);
    assert.deepEqual(await texts(cards.locator(".l-card-sizes")), ["6,000 lines40 symbols", "4,000 lines12 symbols", "500 lines3 symbols", "20 lines1 symbols", "1 lines1 symbols"]);
    assert.deepEqual(await texts(cards.first().locator(".l-chip")), ["spawn 2", "fs 1"]);
  });

  it("choosing a file in the unscoped list scopes its crate with it", async () => {
    const page = await openAt(fullDataset("o/r"), "/files");
    await page.locator('.l-card[data-id="file:crates/core/src/spawn.rs"]').click();
    await page.waitForFunction((at) => location.pathname === `/o/r/${at}/packages/core/files/crates/core/src/spawn.rs`, page.at);
    assert.equal(await page.locator('[data-jeq="level"]').getAttribute("data-level"), "L4");
    assert.deepEqual(await rows(page, "types"), [["Mode", "enum", "core", "0", "—"]]);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
  });

  // [address after the commit, level, the names it shows]
  const scopes = [
    ["/files", "L3", ["src/lib.rs", "src/spawn.rs", "src/main.rs", "build.rs", "src/lib.rs"]],
    ["/packages/core", "L3", ["src/lib.rs", "src/spawn.rs"]],
    ["/packages/nope", "L3", ["src/lib.rs", "src/spawn.rs", "src/main.rs", "build.rs", "src/lib.rs"]],
    ["/packages/core/types", "L4", ["Config", "Mode"]],
    ["/packages/nope/types", "L4", ["Config", "Small", "Config", "Loose", "Mode"]],
    ["/packages/util/files/crates/util/src/lib.rs", "L4", ["Small"]],
    ["/packages/core/files/src/main.rs", "L4", ["Config"]],
    ["/packages/core/functions", "L5", ["run"]],
    ["/packages/cli/files/src/main.rs/functions", "L5", []],
    ["/functions", "L5", ["run", "pack", "main"]],
  ];
  for (const [rest, at, names] of scopes) {
    it(`scope of ${rest}`, async () => {
      const page = await openAt(fullDataset("o/r"), rest);
      assert.equal(await page.locator('[data-jeq="level"]').getAttribute("data-level"), at);
      const shown = at === "L3" ? ".l-card-name" : at === "L4" ? '[data-jeq="types"] tbody td:first-child b' : ".l-fn-name";
      assert.deepEqual(await texts(page.locator(shown)), names);
      if (rest === "/packages/nope") assert.equal(await page.locator(".l-intro").innerText(), "In nope. Ordered by size. Selecting one scopes Types and Functions.");
    });
  }

  it("says when no file is in scope", async () => {
    const page = await openAt(emptyDataset("o/r"), "/files");
    assert.equal(await page.locator(".l-title").innerText(), "0 files");
    assert.equal(await page.locator(".l-grid .r-box").innerText(), "No files in scope.");
  });
});

describe("type level", () => {
  beforeEach(() => r.reset());

  it("tables the types by use", async () => {
    const page = await openAt(fullDataset("o/r"), "/types");
    assert.equal(await page.locator(".l-title").innerText(), "Types");
    assert.equal(
      await page.locator(".l-intro").innerText(),
      "Declarations this repository owns, ordered by how often they appear in a signature. A type used nowhere is not necessarily dead, but it is not part of any contract.",
    );
    assert.deepEqual(await texts(page.locator('[data-jeq="types"] th')), ["type", "kind", "crate", "used in", "fields"]);
    assert.deepEqual(await rows(page, "types"), [
      ["Config", "struct", "core", "9", "name: String, jobs: u32, env: Vec<String>, root: PathBuf"],
      ["Small", "struct", "util", "2", "inner: u8"],
      ["Config", "struct", "cli", "2", "v: u64"],
      ["Loose", "type", "", "1", "—"],
      ["Mode", "enum", "core", "0", "—"],
    ]);
    assert.equal(await page.locator('[data-jeq="types"] tbody tr').last().locator("td").nth(3).locator(".l-faint").innerText(), "0");
    assert.equal(await page.locator(".l-footer").innerText(), "5 shown.");
    assert.equal(await page.locator('[data-jeq="found"]').count(), 0);
  });

  it("marks every type the focus names and lists them first, without scrolling", async () => {
    const page = await openAt(fullDataset("o/r"), "/types#Config");
    const found = page.locator('[data-jeq="types"] tr[data-jeq="found"]');
    assert.deepEqual(await found.evaluateAll((trs) => trs.map((tr) => tr.dataset.id)), ["type:Config", "type:cli::Config"]);
    assert.deepEqual((await rows(page, "types")).map((row) => row[0]), ["Config", "Config", "Small", "Loose", "Mode"]);
    const look = await found.first().evaluate((tr) => [getComputedStyle(tr).backgroundColor, getComputedStyle(tr.cells[0]).boxShadow]);
    assert.equal(look[0], "color(srgb 0.878431 0.654902 0.180392 / 0.1)");
    assert.match(look[1], /rgb\(240, 193, 78\) 2px 0px 0px 0px inset/);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
  });

  it("shows 120 of 130 types, a focus beyond them on top", async () => {
    const d = fullDataset("o/r");
    d.types = Array.from({ length: 130 }, (_, i) => ({ fields: [], file: null, id: `type:T${String(i).padStart(3, "0")}`, k: "struct", lines: 1, name: `T${i}`, pkg: null, uses: 500 - i }));
    const page = await openAt(d, "/types#T125");
    assert.equal(await page.locator('[data-jeq="types"] tbody tr').count(), 120);
    assert.equal(await page.locator(".l-footer").innerText(), "130 shown (first 120).");
    assert.deepEqual((await rows(page, "types")).slice(0, 2).map((row) => row[0]), ["T125", "T0"]);
    assert.equal(await page.locator('[data-jeq="found"]').count(), 1);
  });

  it("says when no type is in scope", async () => {
    const page = await openAt(emptyDataset("o/r"), "/types");
    const cell = page.locator('[data-jeq="types"] tbody td');
    assert.equal(await cell.innerText(), "No types in scope.");
    assert.equal(await cell.getAttribute("colspan"), "5");
    assert.equal(await page.locator(".l-footer").innerText(), "0 shown.");
  });
});

describe("function level", () => {
  beforeEach(() => r.reset());

  it("cards each notable function with its signature and the owners of its types", async () => {
    const page = await openAt(fullDataset("o/r"), "/functions");
    assert.equal(await page.locator(".l-title").innerText(), "Functions");
    assert.equal(
      await page.locator(".l-intro").innerText(),
      "Signatures with the crate that owns each type underneath. Showing those that carry an effect, return an unstructured error, or take three or more parameters — 3 of 1,234.",
    );
    const run = page.locator('.l-fn[data-id="sym:run"]');
    assert.equal(await run.locator(".l-fn-name").innerText(), "run");
    assert.deepEqual(await chipColours(run.locator(".l-chip")), [
      ["exit", LIGHT.accent, LIGHT.button],
      ["spawn", LIGHT.accent, LIGHT.button],
    ]);
    assert.equal(await run.locator(".l-fn-file").innerText(), "crates/core/src/lib.rs");
    assert.equal(await run.locator(".l-sig").innerText(), "fn run(ctx: Arc<Mutex<State>>, mode: Mode) -> Result<(), String>");
    const parts = await run.locator(".l-part").evaluateAll((ps) => ps.map((p) => [...p.children].map((c) => [c.textContent, c.className])));
    assert.deepEqual(parts, [
      [["ctx", "l-soft"], ["Arc<Mutex<State>>", ""], ["—", "l-faint"]],
      [["└ Mutex", "l-faint l-nested"], ["Mutex", ""], ["ambiguous", "l-yellow"]],
      [["└ State", "l-faint l-nested"], ["State", ""], ["core", "l-accent"]],
      [["mode", "l-soft"], ["Mode", ""], ["core", "l-accent"]],
      [["→", "l-soft"], ["Result<(), String>", ""], ["—", "l-faint"]],
      [["└ String", "l-faint l-nested"], ["String", ""], ["—", "l-faint"]],
    ]);
    assert.equal(await page.locator(".l-nested").first().evaluate((e) => getComputedStyle(e).paddingLeft), "14px");
    const main = page.locator('.l-fn[data-id="sym:main"]');
    assert.equal(await main.locator(".l-sig").innerText(), "fn main()");
    assert.equal(await main.locator(".l-fn-file").innerText(), "");
    assert.equal(await main.locator(".l-part").count(), 0);
    assert.equal(await page.locator(".l-footer").innerText(), "3 in scope.");
  });

  it("keeps 40 of 41 cards, the focus first and marked", async () => {
    const d = fullDataset("o/r");
    d.functions = Array.from({ length: 41 }, (_, i) => ({ eff: [], file: null, id: `sym:f${i}`, k: "fn", lines: 1, name: `f${i}`, p: [], pkg: null, r: null }));
    const page = await openAt(d, "/functions#f40");
    assert.equal(await page.locator(".l-fn").count(), 40);
    assert.deepEqual((await texts(page.locator(".l-fn-name"))).slice(0, 2), ["f40", "f0"]);
    const found = page.locator('.l-fn[data-jeq="found"]');
    assert.equal(await found.count(), 1);
    assert.equal(await found.evaluate((e) => [getComputedStyle(e).borderLeftWidth, getComputedStyle(e).borderLeftColor].join(" ")), `3px ${LIGHT.button}`);
    assert.equal(await page.locator(".l-footer").innerText(), "41 in scope, first 40 shown.");
    assert.equal(await page.evaluate(() => window.scrollY), 0);
  });

  it("lays the cards in two columns from wide width", async () => {
    const page = await openAt(fullDataset("o/r"), "/functions", { viewport: { width: 1600, height: 900 } });
    assert.equal((await page.locator(".l-fns").evaluate((e) => getComputedStyle(e).gridTemplateColumns)).split(" ").length, 2);
    await page.setViewportSize({ width: 1280, height: 900 });
    assert.equal((await page.locator(".l-fns").evaluate((e) => getComputedStyle(e).gridTemplateColumns)).split(" ").length, 1);
  });

  it("says when no notable function is in scope", async () => {
    const page = await openAt(emptyDataset("o/r"), "/functions");
    assert.equal(await page.locator(".l-functions > .r-box").innerText(), "No notable functions in scope.");
    assert.equal(await page.locator(".l-footer").innerText(), "0 in scope.");
  });
});
