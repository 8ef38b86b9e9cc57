import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { rule, score, tree } from "./fixtures.mjs";
import { desktop, rig, settled, shot } from "./harness.mjs";

const r = rig();
before(r.start);
after(r.stop);

async function shown(entries, { head = "3f2a9c1e", branch = "main", rules = [], scheme = "light", viewport } = {}) {
  const answers = desktop({
    recent_projects: { ok: [{ path: "/home/u/src/tool", at: 1, name: "tool" }] },
    scan_tree: { ok: tree(entries, { head, branch }) },
    score_tree: { ok: score({ rules }) },
  });
  const page = await r.open({ answers, scheme, viewport });
  await page.getByRole("button", { name: /^tool/ }).click();
  await page.locator(".file-tree").waitFor();
  await page.locator(".score-report").waitFor();
  return page;
}

const rowsOf = (page) =>
  page.locator(".tree-row").evaluateAll((els) =>
    els.map((e) => {
      const mark = e.querySelector(".change");
      const count = e.querySelector(".row-count");
      return [e.dataset.path, e.querySelector(".caret")?.textContent ?? "", mark ? `${mark.textContent}:${mark.title}` : "", count ? `${count.textContent}:${count.title}` : ""];
    }),
  );
const row = (page, path) => page.locator(`.tree-row[data-path="${path}"]`);

describe("file tree", () => {
  it("orders folders first, by locale; rolls the strongest change up", async () => {
    const page = await shown([
      { path: "b/z.rs", change: "added" },
      { path: "b/y.rs", change: "modified" },
      { path: "d/x.rs", change: "deleted" },
      { path: "c/w.rs", change: "same" },
      { path: "Zed.md", change: "same" },
      { path: "apple.md", change: "added" },
      { path: "Éclair.md", change: "same" },
    ]);
    assert.deepEqual(await rowsOf(page), [
      ["b", "▸", "M:modified — different bytes than the commit", ""],
      ["c", "▸", "", ""],
      ["d", "▸", "D:deleted — in the commit, not on disk", ""],
      ["apple.md", "", "A:added — not in the commit", ""],
      ["Éclair.md", "", "", ""],
      ["Zed.md", "", "", ""],
    ]);
    await row(page, "d").click();
    const gone = row(page, "d/x.rs").locator(".row-name");
    assert.equal(await gone.evaluate((e) => getComputedStyle(e).textDecorationLine), "line-through");
    assert.equal(await row(page, "d/x.rs").evaluate((e) => e.style.paddingLeft), "21px");
  });

  it("counts findings per file and folder, 999+ above 999", async () => {
    const many = Array.from({ length: 1000 }, (_, i) => ["src/big.rs", i + 1]);
    const rules = [rule("r1", { findings: [...many, ["src/one.rs", 1]] }), rule("r2", { findings: [["src/one.rs", 2]] })];
    const page = await shown(["src/big.rs", "src/one.rs", "top.rs"], { rules });
    assert.deepEqual((await rowsOf(page))[0], ["src", "▸", "", "999+:1002 findings"]);
    await row(page, "src").click();
    const rows = await rowsOf(page);
    assert.deepEqual(rows.slice(1, 3).map((r) => r[3]), ["999+:1000 findings", "2:2 findings"]);
    assert.equal(await row(page, "src/one.rs").locator(".row-name").evaluate((e) => [getComputedStyle(e).fontWeight, getComputedStyle(e).color].join()), "700,rgb(192, 59, 46)");
    assert.equal(await row(page, "top.rs").locator(".row-count").count(), 0);
    const single = await shown(["a.rs"], { rules: [rule("r", { findings: [["a.rs", 1]] })] });
    assert.equal(await row(single, "a.rs").locator(".row-count").getAttribute("title"), "1 finding");
  });

  // [entries, head, summary text, only-changed enabled]
  const headers = [
    [["a.rs"], "3f2a9c1e", "clean", false],
    [["a.rs"], null, "no commit to compare against", false],
    [[{ path: "a.rs", change: "added" }, { path: "b.rs", change: "deleted" }], "3f2a9c1e", "+1 −1", true],
    [[{ path: "a.rs", change: "modified" }, { path: "b.rs", change: "modified" }], "3f2a9c1e", "~2", true],
  ];
  for (const [entries, head, summary, enabled] of headers) {
    it(`header: ${summary}`, async () => {
      const page = await shown(entries, { head, branch: head ? "main" : null });
      const got = await page.locator(".tree-summary").evaluate((e) => [...e.querySelectorAll("span")].map((s) => s.textContent).join(" "));
      assert.equal(got, summary);
      assert.equal(await page.getByRole("button", { name: "only changed" }).isEnabled(), enabled);
      const meta = await page.locator(".tree-meta").textContent();
      assert.equal(meta, head ? "tree:00000000000000aa · at 3f2a9c1e · 7 ms" : "tree:00000000000000aa · 7 ms");
      assert.equal(await page.locator(".tree-root").getAttribute("title"), "/home/u/src/tool");
      assert.equal(await page.locator(".tree-root").textContent(), "tool");
      assert.equal(await page.locator(".tree-branch").count(), head ? 1 : 0);
    });
  }

  it("only changed opens every folder that holds a change; show all goes back", async () => {
    const page = await shown([{ path: "src/deep/a.rs", change: "modified" }, "src/b.rs", "c.rs"]);
    await page.getByRole("button", { name: "only changed" }).click();
    assert.deepEqual((await rowsOf(page)).map((r) => r[0]), ["src", "src/deep", "src/deep/a.rs"]);
    // A click on a folder changes what opens later, not what is seen now.
    await row(page, "src").click();
    assert.deepEqual((await rowsOf(page)).map((r) => r[0]), ["src", "src/deep", "src/deep/a.rs"]);
    await shot(page, "tree-only-changed-light");
    await page.getByRole("button", { name: "show all" }).click();
    assert.deepEqual((await rowsOf(page)).map((r) => r[0]), ["src", "src/deep", "src/b.rs", "c.rs"]);
  });

  it("only changed with nothing shown reads “Nothing to show.”", async () => {
    // A change that the header counts but that no listed entry carries.
    const answers = desktop({
      recent_projects: { ok: [{ path: "/t", at: 1, name: "t" }] },
      scan_tree: { ok: { ...tree(["a.rs"], { root: "/t" }), added: 1, clean: false } },
      score_tree: { ok: score() },
    });
    const page = await r.open({ answers });
    await page.getByRole("button", { name: /^t/ }).click();
    await page.getByRole("button", { name: "only changed" }).click();
    await page.getByText("Nothing to show.").waitFor();
  });

  it("draws only the rows in view, and a pick deep in closed folders opens them and centres it", async () => {
    const entries = Array.from({ length: 10000 }, (_, i) => `f${String(Math.floor(i / 100)).padStart(2, "0")}/file${String(i % 100).padStart(2, "0")}.rs`);
    const rules = [rule("r", { findings: [["f97/file42.rs", 5]] })];
    const page = await shown(entries, { rules });
    assert.ok((await page.locator(".tree-row").count()) < 80);
    await page.getByRole("link", { name: "f97/file42.rs:5" }).click();
    const picked = row(page, "f97/file42.rs");
    await picked.waitFor();
    const place = () =>
      page.evaluate(() => {
        const p = document.querySelector(".tree-picked").getBoundingClientRect();
        const v = document.querySelector(".tree-body").getBoundingClientRect();
        return [p.top, p.bottom, v.top, v.bottom];
      });
    const centred = ([top, bottom, viewTop, viewBottom]) => top >= viewTop && bottom <= viewBottom && Math.abs((top + bottom) / 2 - (viewTop + viewBottom) / 2) < 24;
    // The row is drawn before the list has scrolled to it.
    await settled(async () => centred(await place()), true);
    const [top, bottom, viewTop, viewBottom] = await place();
    assert.ok(centred([top, bottom, viewTop, viewBottom]), `${top} ${bottom} ${viewTop} ${viewBottom}`);
  });

  it("icons: a colour of the set's table, white for the rest", async () => {
    const page = await shown(["README.md", "main.rs", "x.unknownext"]);
    await page.waitForFunction(() => document.querySelectorAll(".tree-row svg").length >= 2);
    const colour = (path) => row(page, path).locator(".file-icon").evaluate((e) => [e.style.color, getComputedStyle(e).color]);
    assert.deepEqual(await colour("README.md"), ["var(--seti-blue)", "rgb(43, 122, 155)"]);
    assert.deepEqual(await colour("x.unknownext"), ["var(--seti-white)", "rgb(112, 120, 122)"]);
  });

  for (const scheme of ["light", "dark"]) {
    it(`screenshots, ${scheme}`, async () => {
      const entries = [{ path: "src/main.rs", change: "modified" }, { path: "src/new.rs", change: "added" }, { path: "old.rs", change: "deleted" }, "Cargo.toml", "README.md"];
      const clean = await shown(["src/main.rs", "src/lib.rs", "Cargo.toml", "README.md"], { scheme });
      await clean.locator('.tree-row[data-path="src"]').click();
      await shot(clean, `tree-clean-${scheme}`);
      const headless = await shown(["src/main.rs", "Cargo.toml"], { scheme, head: null, branch: null });
      await shot(headless, `tree-without-head-${scheme}`);
      const changed = await shown(entries, { scheme, rules: [rule("r", { findings: [["src/main.rs", 1]] })] });
      await changed.getByRole("button", { name: "only changed" }).click();
      await shot(changed, `tree-only-changed-${scheme}`);
    });
  }
});
