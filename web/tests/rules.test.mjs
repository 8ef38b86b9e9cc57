import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { score, tree } from "./fixtures.mjs";
import { calls, desktop, rig, settled, shot, textLines } from "./harness.mjs";

const r = rig();
before(r.start);
after(r.stop);
const opened = [];
afterEach(async () => {
  for (const page of opened.splice(0)) await page.context().close();
});

const ROOT = "/home/u/src/tool";

function inForce(name, { category = "quality", origin = "default", weight = 10, free = 0, full = 5, enabled = true, params = {} } = {}) {
  return { name, category, language: "rust", describes: `${name} describes`, remedy: `${name} remedy`, weight, free, full, enabled, params, origin };
}

const RULES = [
  inForce("exit-in-library", { category: "containment", origin: "project", weight: 35 }),
  inForce("hand-built-json", { category: "legibility" }),
  inForce("long-function", { category: "quality", origin: "global", params: { max_lines: 80, depth: 3 } }),
  inForce("odd-one", { category: "style" }),
  inForce("shell-invocation", { category: "security", origin: "env" }),
  inForce("unsafe-code", { category: "security", enabled: false }),
  inForce("wide-module", { category: "modularity" }),
];

const moved = (changes) => ({ changes, tightens: changes.length > 0 && changes.every((c) => c.direction === "tighter"), source: "project" });
const change = (rule, field, before, after, direction, why = `${direction} because`) => ({ rule, field, before, after, direction, why });

// Opens ROOT and the rules editor with these answers.
async function editor(more = {}, options = {}) {
  const answers = desktop({
    recent_projects: { ok: [{ path: ROOT, at: 1, name: "tool" }] },
    scan_tree: { ok: tree(["src/main.rs"]) },
    score_tree: { ok: score() },
    rules_in_force: { ok: RULES },
    ...more,
  });
  const page = await r.open({ answers, ...options });
  opened.push(page);
  await page.getByRole("button", { name: /^tool/ }).click();
  await page.locator(".score-report").waitFor();
  await page.getByRole("button", { name: "Settings" }).click();
  await page.locator(".rules-editor").waitFor();
  return page;
}

const item = (page, name) => page.locator(`.rule-item[data-rule="${name}"]`);
const field = (page, name, f) => item(page, name).getByLabel(f, { exact: true });
const colour = (page, variable) => page.evaluate((v) => {
  const probe = document.createElement("span");
  probe.style.color = `var(${v})`;
  document.body.append(probe);
  const c = getComputedStyle(probe).color;
  probe.remove();
  return c;
}, variable);

describe("rules editor", () => {
  it("lists the rules by category with where each comes from", async () => {
    for (const scheme of ["light", "dark"]) {
      const page = await editor({}, { scheme });
      await page.locator(".rule-item").first().waitFor();
      assert.equal(await page.locator(".rules-head").innerText(), "Rules");
      assert.deepEqual(await page.locator(".rules-intro").allInnerTexts(), [
        "Say what matters here. Changes are saved to this project’s jeq.json. You can tighten a rule or loosen it; every change says which way it went.",
        "Weight is the most a rule can deduct. At or below free it costs nothing; at full it costs the whole weight. Numbers save when you leave the field or press Enter.",
      ]);
      const sections = await page.locator(".rules-category").evaluateAll((els) =>
        els.map((e) => [e.querySelector("h3").textContent, [...e.querySelectorAll(".rule-item")].map((i) => `${i.dataset.rule}: ${i.querySelector(".rule-origin").textContent}`)]),
      );
      assert.deepEqual(sections, [
        ["security", ["shell-invocation: an environment variable", "unsafe-code: default"]],
        ["containment", ["exit-in-library: jeq.json · this project"]],
        ["quality", ["long-function: your settings"]],
        ["modularity", ["wide-module: default"]],
        ["legibility", ["hand-built-json: default"]],
        ["style", ["odd-one: default"]],
      ]);
      assert.equal(await item(page, "long-function").locator(".rule-params").innerText(), "max_lines: 80 · depth: 3");
      assert.equal(await item(page, "wide-module").locator(".rule-params").count(), 0);
      assert.deepEqual(
        await page.getByRole("switch").evaluateAll((els) => els.map((e) => [e.getAttribute("aria-label"), e.getAttribute("aria-checked"), e.textContent])).then((l) => l.slice(0, 2)),
        [["shell-invocation enabled", "true", "on"], ["unsafe-code enabled", "false", "off"]],
      );
      assert.equal(await field(page, "exit-in-library", "weight").inputValue(), "35");
      const bar = await item(page, "exit-in-library").evaluate((e) => getComputedStyle(e).borderLeftColor);
      assert.equal(bar, await colour(page, "--accent"));
      await shot(page, `rules-listing-${scheme}`);
    }
  });

  // [answers, what the editor reads, screenshot]
  const states = [
    [{ rules_in_force: { hold: true } }, "reading rules…", null],
    [{ rules_in_force: { err: "/home/u/src/tool/jeq.json is not valid JSON: expected value at line 1 column 1" } }, "/home/u/src/tool/jeq.json is not valid JSON: expected value at line 1 column 1", "rules-error"],
  ];
  for (const [more, reads, name] of states) {
    it(`reads: ${reads}`, async () => {
      for (const scheme of name ? ["light", "dark"] : ["light"]) {
        const page = await editor(more, { scheme });
        await page.getByText(reads).waitFor();
        if (more.rules_in_force.err) assert.equal(await page.getByRole("alert").innerText(), reads);
        if (name) await shot(page, `${name}-${scheme}`);
      }
    });
  }

  it("outside the shell it says so and calls nothing", async () => {
    for (const scheme of ["light", "dark"]) {
      const page = await editor({ rules_in_force: { hold: true } }, { scheme });
      await page.getByRole("button", { name: "Settings" }).click();
      await page.evaluate(() => window.__mock.leave());
      const before = (await calls(page, "rules_in_force")).length;
      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByText("Reading and changing rules needs the desktop build.").waitFor();
      await page.waitForTimeout(100);
      assert.equal((await calls(page, "rules_in_force")).length, before);
      assert.equal(await page.locator(".rule-item").count(), 0);
      await shot(page, `rules-outside-${scheme}`);
    }
  });

  it("the switch saves the opposite at once, disables every control, then reads again", async () => {
    for (const scheme of ["light", "dark"]) {
      const after = RULES.map((x) => (x.name === "unsafe-code" ? { ...x, enabled: true, origin: "project" } : x));
      const page = await editor({ set_rule: { hold: true }, rules_in_force: [{ ok: RULES }, { hold: true }] }, { scheme });
      await page.getByRole("switch", { name: "unsafe-code enabled" }).click();
      await item(page, "unsafe-code").getByText("saving…").waitFor();
      const controls = page.locator(".rule-controls button, .rule-controls input");
      assert.deepEqual(new Set(await controls.evaluateAll((els) => els.map((e) => e.disabled))), new Set([true]));
      await shot(page, `rules-saving-${scheme}`);
      const sent = (await calls(page, "set_rule")).map((c) => c.args);
      assert.deepEqual(sent, [{ path: ROOT, rule: "unsafe-code", field: "enabled", value: true }]);
      const chains = (await calls(page, "scan_tree")).length;
      await page.evaluate((m) => window.__mock.settle("set_rule", 0, { ok: m }), moved([change("unsafe-code", "enabled", "false", "true", "tighter", "a rule now measures")]));
      // Shown before the second reading answers.
      await page.getByRole("switch", { name: "unsafe-code enabled", checked: true }).waitFor();
      assert.equal(await item(page, "unsafe-code").locator(".rule-origin").innerText(), "jeq.json · this project");
      await page.waitForFunction((n) => window.__mock.calls.filter((c) => c.cmd === "scan_tree").length > n, chains);
      await page.evaluate((list) => window.__mock.settle("rules_in_force", 0, { ok: list }), after);
      await page.waitForFunction(() => !document.querySelector(".rule-controls input:disabled"));
      assert.equal(await item(page, "unsafe-code").getByText("saving…").count(), 0);
      assert.equal(await item(page, "unsafe-code").locator(".rule-change").innerText(), "tighter · enabled: false → true · a rule now measures");
      assert.equal(await item(page, "unsafe-code").locator(".rule-change").evaluate((e) => getComputedStyle(e).color), await colour(page, "--green"));
    }
  });

  // [set_rule answer, status line, colour variable]
  const answers = [
    [moved([change("exit-in-library", "weight", "35", "12", "looser", "the rule costs less")]), "looser · weight: 35 → 12 · the rule costs less", "--red"],
    [moved([change("exit-in-library", "weight", "35", "12", "unclear", "cannot tell")]), "unclear · weight: 35 → 12 · cannot tell", "--yellow"],
    [moved([]), "saved · the effective rule is unchanged", "--ink-soft"],
  ];
  for (const [answer, line, tone] of answers) {
    it(`a number saved on Enter reads: ${line}`, async () => {
      const page = await editor({ set_rule: { ok: answer } });
      const weight = field(page, "exit-in-library", "weight");
      await weight.fill("12");
      await weight.press("Enter");
      const status = item(page, "exit-in-library").locator(".rule-status p");
      // "saving…" stands there until the answer is drawn.
      await status.filter({ hasNotText: "saving…" }).first().waitFor();
      assert.equal(await status.innerText(), line);
      assert.equal(await status.evaluate((e) => getComputedStyle(e).color), await colour(page, tone));
      assert.deepEqual((await calls(page, "set_rule")).map((c) => c.args), [{ path: ROOT, rule: "exit-in-library", field: "weight", value: 12 }]);
      assert.equal(await weight.evaluate((e) => document.activeElement === e), false);
    });
  }

  it("a field that is no number, or the same number, sends nothing", async () => {
    const page = await editor({ set_rule: { ok: moved([]) } });
    const weight = field(page, "exit-in-library", "weight");
    const error = item(page, "exit-in-library").locator(".field-error");
    // [typed, shows an error, how it is left]
    for (const [typed, wrong, how] of [["abc", true, "blur"], ["", true, "Enter"], ["  ", true, "blur"], ["1e999", true, "blur"], ["35", false, "Enter"], ["35.0", false, "blur"]]) {
      await weight.fill(typed);
      if (how === "Enter") await weight.press("Enter");
      else await weight.blur();
      assert.equal(await error.count(), wrong ? 1 : 0, typed);
      if (wrong) {
        assert.equal(await error.innerText(), "Enter a number. Nothing was saved.");
        assert.equal(await weight.inputValue(), "35");
        await weight.fill("3");
        assert.equal(await error.count(), 0);
        await weight.fill("35");
        await weight.blur();
      }
    }
    assert.deepEqual(await calls(page, "set_rule"), []);
  });

  // [set_rule answer, the editor's error]
  const refusals = [
    [{ err: "'shell-invocation' is overridden by an environment variable, which beats the file. Unset it before editing rules here." },
      "'shell-invocation' is overridden by an environment variable, which beats the file. Unset it before editing rules here."],
    [{ ok: null }, "Changing a rule needs the desktop build."],
  ];
  for (const [answer, shown] of refusals) {
    it(`a refused save shows ${shown.slice(0, 30)}… and the old value`, async () => {
      const page = await editor({ set_rule: answer });
      const free = field(page, "long-function", "free");
      await free.fill("4");
      await free.press("Enter");
      await page.getByRole("alert").waitFor();
      assert.equal(await page.getByRole("alert").innerText(), shown);
      assert.equal(await free.inputValue(), "0");
      assert.equal(await item(page, "long-function").locator(".rule-origin").innerText(), "your settings");
      assert.equal(await item(page, "long-function").locator(".rule-status p").count(), 0);
    });
  }

  it("a field committed while another save runs goes back to its value", async () => {
    const page = await editor({ set_rule: { hold: true } });
    const weight = field(page, "wide-module", "weight");
    const full = field(page, "wide-module", "full");
    await weight.fill("12");
    // Moving on to the next field commits the first one.
    await full.fill("9");
    await page.waitForFunction(() => window.__mock.heldCount("set_rule") === 1);
    await full.evaluate((e) => e.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    assert.equal(await settled(() => full.inputValue(), "5"), "5");
    assert.deepEqual((await calls(page, "set_rule")).map((c) => c.args.field), ["weight"]);
    await page.evaluate(() => window.__mock.settle("set_rule", 0, { err: "no" }));
    await page.getByRole("alert").waitFor();
    assert.equal(await weight.inputValue(), "10");
  });

  it("the change line reads on one line", async () => {
    for (const scheme of ["light", "dark"]) {
      const why = "fewer points are at stake";
      const page = await editor({ set_rule: { ok: moved([change("exit-in-library", "weight", "30", "5", "looser", why)]) } }, { scheme });
      const weight = field(page, "exit-in-library", "weight");
      await weight.fill("5");
      await weight.press("Enter");
      const line = item(page, "exit-in-library").locator(".rule-change");
      await line.waitFor();
      assert.equal(await line.innerText(), `looser · weight: 30 → 5 · ${why}`);
      assert.equal(await textLines(line), 1);
      await shot(page, `rules-change-line-${scheme}`);
    }
  });

  it("a field's complaint stays put, beside fields that do not move, until a save of its rule goes through", async () => {
    const page = await editor({ set_rule: [{ err: "refused" }, { ok: moved([]) }, { ok: moved([]) }] });
    const weight = field(page, "wide-module", "weight");
    const error = item(page, "wide-module").locator(".field-error");
    // Where each control stands within the rule, wherever the page is scrolled.
    const boxes = () => item(page, "wide-module").locator(".rule-controls > *").evaluateAll((els) => els.map((e) => {
      const at = e.closest(".rule-item").getBoundingClientRect();
      const b = (e.querySelector("input") ?? e).getBoundingClientRect();
      return [b.x - at.x, b.y - at.y, b.width, b.height];
    }));
    const before = await boxes();
    await weight.fill("abc");
    await weight.blur();
    await error.waitFor();
    assert.deepEqual(await boxes(), before);
    assert.equal(await textLines(error), 1);
    await item(page, "wide-module").evaluate((e) => e.scrollIntoView({ block: "center" }));
    await shot(page, "rules-field-error-light");
    // [what is saved, the complaint still there after it]
    const saves = [
      [() => page.getByRole("switch", { name: "wide-module enabled" }).click(), true],
      [() => page.getByRole("switch", { name: "hand-built-json enabled" }).click(), true],
      [() => page.getByRole("switch", { name: "wide-module enabled" }).click(), false],
    ];
    for (const [i, [act, stays]] of saves.entries()) {
      await act();
      await page.waitForFunction((n) => window.__mock.calls.filter((c) => c.cmd === "set_rule").length === n && !document.querySelector(".rule-controls button:disabled"), i + 1);
      assert.equal(await settled(() => error.count(), stays ? 1 : 0), stays ? 1 : 0, `save ${i + 1}`);
    }
  });

  it("a failed second reading keeps the saved value and says so", async () => {
    const page = await editor({ set_rule: { ok: moved([change("wide-module", "full", "5", "4", "tighter")]) }, rules_in_force: [{ ok: RULES }, { err: "boom" }] });
    const full = field(page, "wide-module", "full");
    await full.fill("4");
    await full.press("Enter");
    await page.getByRole("alert").waitFor();
    assert.equal(await page.getByRole("alert").innerText(), "Saved to jeq.json, but could not read the rules again: boom");
    assert.equal(await full.inputValue(), "4");
    assert.equal(await item(page, "wide-module").locator(".rule-origin").innerText(), "jeq.json · this project");
  });
});
