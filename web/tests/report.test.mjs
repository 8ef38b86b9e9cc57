import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { rule, score, tree } from "./fixtures.mjs";
import { desktop, rig, shot } from "./harness.mjs";

const r = rig();
before(r.start);
after(r.stop);

async function report(answer, options = {}) {
  const files = ["src/a.rs", "src/b.rs", "lib.rs"];
  const answers = desktop({
    recent_projects: { ok: [{ path: "/r/tool", at: 1, name: "tool" }] },
    scan_tree: { ok: tree(files, { root: "/r/tool" }) },
    score_tree: { ok: answer },
  });
  const page = await r.open({ answers, ...options });
  await page.getByRole("button", { name: /^tool/ }).click();
  await page.locator(".score-report").waitFor();
  return page;
}

const text = (page, selector) => page.locator(selector).innerText();

describe("score report", () => {
  it("rings: the five in their order, then the others as given", async () => {
    const page = await report(score({ scores: { zeta: 1, legibility: 70, security: 95, alpha: 40, quality: 89.6 } }));
    const rings = await page.locator(".ring").evaluateAll((els) => els.map((e) => [e.querySelector(".ring-title").textContent, e.querySelector(".ring-number").textContent, e.dataset.band]));
    assert.deepEqual(rings, [["Security", "95", "pass"], ["Quality", "90", "warn"], ["Legibility", "70", "warn"], ["Zeta", "1", "fail"], ["Alpha", "40", "fail"]]);
    assert.equal(await page.locator(".ring-change").first().evaluate((e) => e.textContent), "\u00a0");
  });

  // [answer, scan line]
  const lines = [
    [score(), "12 files · 3,400 lines · 0.42s · jeq 0.1.22 · jeq’s default rules"],
    [score({ ms: 3140, rulesFile: "/r/tool/jeq.json" }), "12 files · 3,400 lines · 3.1s · jeq 0.1.22 · rules from /r/tool/jeq.json"],
    [score({ ms: 999 }), "12 files · 3,400 lines · 1.00s · jeq 0.1.22 · jeq’s default rules"],
    [score({ cached: true, scan: { files: 1234567, lines: 2, ms: 1, jeq: "0.1.22" } }), "1,234,567 files · 2 lines · unchanged since the last read · jeq 0.1.22 · jeq’s default rules"],
    [score({ scan: null, rulesFile: "/home/u/.config/jeq/rules.json" }), " · rules from /home/u/.config/jeq/rules.json"],
  ];
  for (const [answer, line] of lines) {
    it(`scan line: ${line}`, async () => {
      const page = await report(answer);
      assert.equal(await page.locator(".scan-line").textContent(), line);
    });
  }

  it("a report without scores has no rings", async () => {
    const page = await report(score({ scores: null }));
    assert.equal(await page.locator(".ring").count(), 0);
  });

  it("lists rules with findings by deduction, ties in report order", async () => {
    const rules = [
      rule("a-tie", { deducted: 5, findings: [["src/a.rs", 3]] }),
      rule("b-none", { deducted: 40, findings: [] , total: 0 }),
      rule("c-big", { deducted: 12.5, capped: true, findings: [["src/b.rs", [9, 11], "too long"], ["lib.rs", 1]], total: 30 }),
      rule("d-tie", { deducted: 5, findings: [["lib.rs", 2]] }),
      rule("e-round", { deducted: 30, findings: [["lib.rs", 4]] }),
    ];
    const page = await report(score({ rules }));
    assert.equal(await text(page, ".findings-head"), "33 findings · 4 rules");
    const shown = await page.locator(".rule").evaluateAll((els) =>
      els.map((e) => [e.dataset.rule, e.querySelector(".rule-deducted").textContent, [...e.querySelectorAll(".finding-link")].map((a) => a.textContent), e.querySelector(".more")?.textContent ?? null]),
    );
    assert.deepEqual(shown, [
      ["e-round", "−30", ["lib.rs:4"], null],
      ["c-big", "−12.5 (capped)", ["src/b.rs:9", "lib.rs:1"], "and 28 more"],
      ["a-tie", "−5", ["src/a.rs:3"], null],
      ["d-tie", "−5", ["lib.rs:2"], null],
    ]);
    const big = page.locator('.rule[data-rule="c-big"]');
    assert.equal(await big.locator('[title="points off this category"]').textContent(), "−12.5");
    assert.equal(await big.locator('[title="the deduction hit its ceiling"]').textContent(), " (capped)");
    assert.equal(await big.locator(".rule-describes").textContent(), "c-big describes");
    assert.equal(await big.locator(".rule-remedy").textContent(), "c-big remedy");
    assert.equal(await big.locator(".finding").first().innerText(), "src/b.rs:9 too long");
    for (const scheme of ["light", "dark"]) {
      const again = await report(score({ rules }), { scheme });
      await shot(again, `workspace-report-${scheme}`);
    }
  });

  it("one finding in one rule is singular; a thousand and more are grouped", async () => {
    const one = await report(score({ rules: [rule("x", { findings: [["lib.rs", 1]] })] }));
    assert.equal(await text(one, ".findings-head"), "1 finding · 1 rule");
    const many = await report(score({ rules: [rule("x", { findings: [["lib.rs", 1]], total: 1234 })] }));
    assert.equal(await text(many, ".findings-head"), "1,234 findings · 1 rule");
  });

  it("rules that list nothing give the nothing-found text, even below 100", async () => {
    const page = await report(score({ scores: { security: 20 }, rules: [rule("quiet", { deducted: 80, findings: [], total: 5 })] }));
    assert.equal(await text(page, ".nothing-found"), "Nothing in force found anything. Every rule ran; none of them had a complaint.");
    assert.equal(await page.locator(".rule").count(), 0);
  });

  it("repository text is drawn as text", async () => {
    const evil = "<img src=x onerror=window.__owned=1>";
    const rules = [{ ...rule(`r${evil}`, { findings: [["lib.rs", 1, evil]] }), describes: evil, remedy: evil }];
    const page = await report(score({ rules, rulesFile: evil }));
    assert.equal(await page.locator(".score-report img").count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.equal(await page.locator(".finding-what").textContent(), evil);
  });
});
