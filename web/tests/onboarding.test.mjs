import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { calls, desktop, pause, rig, shot } from "./harness.mjs";
import { pageModule } from "./modules.mjs";

const r = rig();
before(r.start);
after(r.stop);

const SETTINGS = { theme: "system", watch: true, only_changed: false, onboarded: false, language: "en", mcp: [], terminal_dock: "bottom" };
const AGENTS = [
  { command: "claude", label: "Claude Code", path: "/usr/local/bin/claude" },
  { command: "codex", label: "Codex", path: "/home/u/.local/bin/codex" },
  { command: "grok", label: "Grok", path: null },
  { command: "kimi", label: "Kimi", path: null },
  { command: "gemini", label: "Gemini CLI", path: "/opt/<b>gemini</b>" },
];
const NO_AGENTS = AGENTS.map((a) => ({ ...a, path: null }));
const SERVING = { running: true, url: "http://127.0.0.1:8394/mcp", trouble: null };
const ENGLISH = "jeq gives you observability in this new era of AI agents. jeq monitors your repos and tells you the story of what’s going on. Its blazingly fast static analysis finds issues that you and your agents can take action on.";

function first(more = {}) {
  const { settings, ...rest } = more;
  return desktop({
    settings: settings ?? { ok: SETTINGS },
    local_agents: { ok: AGENTS },
    config_home: { ok: "/home/u/.config/jeq" },
    mcp_state: { ok: SERVING },
    configure_mcp: { ok: [] },
    save_settings: { ok: null },
    ...rest,
  });
}

// A fixed sequence in place of Math.random, so the rings move the same way each run.
const seeded = () => {
  let x = 12345;
  Math.random = () => ((x = (x * 1103515245 + 12345) % 2147483648) / 2147483648);
};

async function walkthrough(options = {}) {
  const { answers = first(), ...rest } = options;
  const page = await r.open({ answers, ...rest });
  if (rest.clock === "paused") {
    // The mock answers on timers: run the clock in small steps until the rings are there.
    const shown = () => page.evaluate(() => document.querySelector(".onboarding-step")?.textContent === "step 1 of 4");
    for (let i = 0; i < 500 && !(await shown()); i++) await page.clock.runFor(1);
  }
  await page.getByText("step 1 of 4").waitFor();
  return page;
}

const next = (page) => page.locator(".onboarding-next").click();
const stepOf = (page) => page.locator(".onboarding-step").textContent();
async function toStep(page, n) {
  while ((await stepOf(page)) !== `step ${n} of 4`) await next(page);
}
const saved = async (page) => (await calls(page, "save_settings")).map((c) => c.args.settings);

describe("onboarding: frame and steps", () => {
  it("asks for its four records at once, counts steps, titles them, fills bars and offers back from step 2", async () => {
    const page = await walkthrough();
    // The first "settings" is the page's own, which chose this screen.
    assert.deepEqual((await calls(page)).map((c) => c.cmd).filter((c) => ["settings", "local_agents", "config_home", "mcp_state"].includes(c)).slice(1).sort(), ["config_home", "local_agents", "mcp_state", "settings"]);
    const seen = [];
    for (let step = 1; step <= 4; step++) {
      await page.getByText(`step ${step} of 4`).waitFor();
      seen.push(
        await page.evaluate(() => {
          const title = document.querySelector(".onboarding-title");
          const body = getComputedStyle(document.querySelector(".onboarding-body"));
          const bars = [...document.querySelectorAll(".onboarding-bar")].map((b) => getComputedStyle(b).backgroundColor === "rgb(192, 59, 46)");
          return {
            title: title.textContent,
            face: getComputedStyle(title).fontFamily.includes("Roboto Slab"),
            body: [body.height, body.overflowY],
            main: document.querySelector(".onboarding-next").textContent,
            back: !!document.querySelector(".onboarding-back"),
            filled: bars.filter(Boolean).length,
          };
        }),
      );
      if (step < 4) await next(page);
    }
    assert.deepEqual(seen, [
      { title: "hello", face: true, body: ["320px", "auto"], main: "Next", back: false, filled: 1 },
      { title: "pick a theme", face: true, body: ["320px", "auto"], main: "Next", back: true, filled: 2 },
      { title: "your agents", face: true, body: ["320px", "auto"], main: "Next", back: true, filled: 3 },
      { title: "customize how jeq finds issues", face: true, body: ["320px", "auto"], main: "Done", back: true, filled: 4 },
    ]);
    await page.getByRole("button", { name: "back" }).click();
    assert.equal(await stepOf(page), "step 3 of 4");
    assert.deepEqual(page.errors, []);
  });

  // [config_home answer, shown home]
  const homes = [[{ ok: "/home/u/.config/jeq" }, "/home/u/.config/jeq"], [{ ok: null }, "~/.config/jeq"], [{ err: "no home directory" }, "~/.config/jeq"]];
  for (const [answer, shown] of homes) {
    it(`step 4 names the preferences home ${shown} and links the docs in a new window`, async () => {
      const page = await walkthrough({ answers: first({ config_home: answer }) });
      await toStep(page, 4);
      const texts = await page.locator(".onboarding-body p").allTextContents();
      assert.deepEqual(texts, [
        `We store your preferences in ${shown}.`,
        "Default scoring rules can be overridden when a project has a jeq.json file at the root. For documentation on how to customize it check out the docs.",
      ]);
      assert.deepEqual(await page.locator(".onboarding-body code").allTextContents(), [shown, "jeq.json"]);
      const link = await page.getByRole("link", { name: "docs" }).evaluate((a) => [a.href, a.target]);
      assert.deepEqual(link, ["https://jeq.dev/docs", "_blank"]);
    });
  }

  it("Done saves the read settings as onboarded, waits for the answer, then shows the picker", async () => {
    const page = await walkthrough({ answers: first({ save_settings: { hold: true } }) });
    await page.getByRole("button", { name: "Français" }).click();
    await toStep(page, 2);
    await page.getByRole("button", { name: "dark" }).click();
    await toStep(page, 4);
    await next(page);
    await page.waitForFunction(() => window.__mock.heldCount("save_settings") === 1);
    assert.equal(await page.locator(".open-repository").count(), 0);
    assert.equal(await page.locator(".onboarding-next").isDisabled(), true);
    await page.evaluate(() => window.__mock.settle("save_settings", 0, { ok: null }));
    await page.getByRole("button", { name: "Open Repository" }).waitFor();
    assert.deepEqual(await saved(page), [{ ...SETTINGS, onboarded: true, language: "fr", theme: "dark" }]);
  });

  // [settings answer, save answer, saves sent]
  const finishes = [
    [{ err: "unreadable" }, { ok: null }, 0],
    [{ ok: SETTINGS }, { err: "disk full" }, 1],
  ];
  for (const [settings, save, sent] of finishes) {
    it(`Done with settings ${"ok" in settings ? "read" : "unread"} and a save that ${"ok" in save ? "works" : "fails"} still shows the picker`, async () => {
      // A failing settings skips the walkthrough at start, so the walkthrough's own read fails alone.
      const answers = first({ settings: [{ ok: SETTINGS }, settings], save_settings: save });
      const page = await walkthrough({ answers });
      await toStep(page, 4);
      await next(page);
      await page.getByRole("button", { name: "Open Repository" }).waitFor();
      assert.equal((await saved(page)).length, sent);
      assert.deepEqual(page.errors, []);
    });
  }
});

describe("onboarding: languages", () => {
  // [browser locale, settings language (undefined: the key is absent), code shown, right to left]
  const cases = [
    ["en-US", undefined, "en", false],
    ["pt-BR", undefined, "pt", false],
    ["ar", undefined, "ar", true],
    ["sv-SE", undefined, "en", false],
    ["pt-BR", "ar", "ar", true],
    ["ar", "en", "en", false],
    ["de-DE", "xx", "en", false],
  ];
  for (const [locale, language, code, rtl] of cases) {
    it(`locale ${locale} with settings language ${language ?? "absent"} greets in ${code}`, async () => {
      const settings = { ...SETTINGS, language };
      if (language === undefined) delete settings.language;
      const page = await walkthrough({ locale, answers: first({ settings: [{ ok: settings }, { hold: true }] }) });
      // The browser's choice stands until the walkthrough's settings arrive.
      const browserCode = { "en-US": "en", "pt-BR": "pt", ar: "ar", "sv-SE": "en", "de-DE": "de" }[locale];
      assert.equal(await page.locator(".onboarding-intro").getAttribute("lang"), browserCode);
      await page.evaluate((s) => window.__mock.settle("settings", 0, { ok: s }), settings);
      await page.waitForFunction((c) => document.querySelector(".onboarding-intro").lang === c, code);
      const got = await page.evaluate(() => {
        const intro = document.querySelector(".onboarding-intro");
        return { dir: intro.dir, pressed: [...document.querySelectorAll(".languages .choice[aria-pressed=true]")].map((b) => b.lang), title: document.querySelector(".onboarding-title").lang };
      });
      assert.deepEqual(got, { dir: rtl ? "rtl" : "ltr", pressed: [code], title: code });
      if (code === "ar" && locale === "pt-BR") for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await shot(page, `onboarding-1-arabic-${scheme}`);
      }
    });
  }

  it("has fourteen rows, each named in itself, greeting and introducing jeq in its own words", async () => {
    const page = await walkthrough();
    const names = await page.locator(".languages .choice").allTextContents();
    assert.deepEqual(names, ["English", "Deutsch", "Español", "Français", "Italiano", "Nederlands", "Português", "Türkçe", "Русский", "हिन्दी", "日本語", "한국어", "中文", "العربية"]);
    const rows = [];
    for (const name of names) {
      await page.getByRole("button", { name, exact: true }).click();
      rows.push(await page.evaluate(() => [document.querySelector(".onboarding-title").textContent, document.querySelector(".onboarding-intro").textContent, document.querySelector(".onboarding-intro").lang]));
    }
    assert.deepEqual(rows.map(([greeting]) => greeting), ["hello", "hallo", "hola", "bonjour", "ciao", "hallo", "olá", "merhaba", "привет", "नमस्ते", "こんにちは", "안녕하세요", "你好", "مرحباً"]);
    assert.equal(rows[0][1], ENGLISH);
    for (const [, intro, lang] of rows.slice(1)) {
      assert.ok(intro.includes("jeq") && intro !== ENGLISH && intro.length > 60, lang);
    }
    assert.equal(new Set(rows.map(([, intro]) => intro)).size, 14);
    assert.deepEqual(rows.map(([, , lang]) => lang), ["en", "de", "es", "fr", "it", "nl", "pt", "tr", "ru", "hi", "ja", "ko", "zh", "ar"]);
  });
});

describe("onboarding: theme", () => {
  it("applies a theme at once and keeps it in the saved settings", async () => {
    const page = await walkthrough();
    await toStep(page, 2);
    const pressed = () => page.locator(".choice[aria-pressed=true]").allTextContents();
    assert.deepEqual(await page.locator(".choice").allTextContents(), ["match the system", "light", "dark"]);
    assert.deepEqual(await pressed(), ["match the system"]);
    await page.getByRole("button", { name: "dark" }).click();
    assert.deepEqual([await page.getAttribute("html", "data-theme"), await page.evaluate(() => localStorage.getItem("jeq-theme")), await pressed()], ["dark", "dark", ["dark"]]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(21, 22, 26)");
    await page.getByRole("button", { name: "match the system" }).click();
    assert.deepEqual([await page.getAttribute("html", "data-theme"), await page.evaluate(() => localStorage.getItem("jeq-theme"))], [null, null]);
    await page.getByRole("button", { name: "light" }).click();
    await toStep(page, 4);
    await next(page);
    await page.getByRole("button", { name: "Open Repository" }).waitFor();
    assert.equal((await saved(page))[0].theme, "light");
  });
});

describe("onboarding: agents", () => {
  const lines = (page) => page.locator(".agent-result").evaluateAll((els) => els.map((e) => [...e.children].map((c) => c.textContent)));
  const marks = (page) => page.locator(".agent-toggle").evaluateAll((els) => els.map((e) => [e.textContent, e.getAttribute("aria-pressed"), !!e.querySelector(".agent-spinner")]));

  it("offers only agents with a path, and shows paths and texts as text", async () => {
    const page = await walkthrough({ answers: first({ mcp_state: { ok: { running: false, url: SERVING.url, trouble: "port 8394 is taken" } } }) });
    await toStep(page, 3);
    const toggles = await page.locator(".agent-toggle").evaluateAll((els) => els.map((e) => [e.textContent, e.title]));
    assert.deepEqual(toggles, [["Claude Code", "/usr/local/bin/claude"], ["Codex", "/home/u/.local/bin/codex"], ["Gemini CLI", "/opt/<b>gemini</b>"]]);
    assert.deepEqual(await page.locator(".onboarding-body p").allTextContents(), [
      "We detected these CLIs on this computer. Select which one we should configure for MCP.",
      "port 8394 is taken",
      "The MCP server is 100% local and works offline. It’s for your agents to communicate with, to see and interact with our observability tools.",
    ]);
    assert.equal(await page.locator(".mcp-trouble").evaluate((e) => getComputedStyle(e).color), "rgb(192, 59, 46)");
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await shot(page, `onboarding-3-agents-${scheme}`);
    }
  });

  it("while looking says so; without agents says so and Next moves on without registering", async () => {
    const page = await walkthrough({ answers: first({ local_agents: { hold: true } }) });
    await toStep(page, 3);
    await page.getByText("looking…").waitFor();
    await page.evaluate((a) => window.__mock.settle("local_agents", 0, { ok: a }), NO_AGENTS);
    await page.getByText("No coding agents found on your PATH. jeq works perfectly well without one; it can just say more when there is one to talk to.").waitFor();
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await shot(page, `onboarding-3-none-${scheme}`);
    }
    await next(page);
    assert.equal(await stepOf(page), "step 4 of 4");
    assert.deepEqual(await calls(page, "configure_mcp"), []);
  });

  it("registers the selected agents in listed order once; a failure keeps the step, the next Next moves on, back keeps results", async () => {
    const answers = first({
      settings: { ok: { ...SETTINGS, mcp: ["gemini", "claude"] } },
      configure_mcp: { hold: true },
    });
    const page = await walkthrough({ answers });
    await toStep(page, 3);
    await page.getByRole("button", { name: "Codex" }).click();
    await page.getByRole("button", { name: "Claude Code" }).click();
    await page.getByRole("button", { name: "Gemini CLI" }).click();
    await page.getByRole("button", { name: "Gemini CLI" }).click();
    await next(page);
    await page.waitForFunction(() => window.__mock.heldCount("configure_mcp") === 1);
    assert.deepEqual((await calls(page, "configure_mcp")).map((c) => c.args), [{ commands: ["claude", "codex"] }]);
    assert.deepEqual([await page.locator(".onboarding-next").textContent(), await page.locator(".onboarding-next").isDisabled()], ["Loading…", true]);
    assert.deepEqual(await marks(page), [["Claude Code", "true", true], ["Codex", "true", true], ["Gemini CLI", "false", false]]);
    await page.evaluate(() =>
      window.__mock.settle("configure_mcp", 0, {
        ok: [
          { command: "claude", ok: true, said: "configured", ran: "claude mcp add -s user --transport http jeq http://127.0.0.1:8394/mcp" },
          { command: "codex", ok: false, said: "<i>unknown</i> flag --url", ran: "codex mcp add jeq --url http://127.0.0.1:8394/mcp" },
        ],
      }),
    );
    await page.locator(".agent-result").first().waitFor();
    assert.equal(await stepOf(page), "step 3 of 4");
    assert.deepEqual(await marks(page), [["Claude Code✓", "true", false], ["Codex✗", "true", false], ["Gemini CLI", "false", false]]);
    assert.deepEqual(await lines(page), [
      ["✓", "claude", "configured", "claude mcp add -s user --transport http jeq http://127.0.0.1:8394/mcp"],
      ["✗", "codex", "<i>unknown</i> flag --url", "codex mcp add jeq --url http://127.0.0.1:8394/mcp"],
    ]);
    assert.equal(await page.locator(".agent-result i").count(), 0);
    assert.deepEqual(await page.locator(".agent-result > span:first-child").evaluateAll((e) => e.map((s) => getComputedStyle(s).color)), ["rgb(46, 125, 91)", "rgb(192, 59, 46)"]);
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await shot(page, `onboarding-3-failed-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: "light" });
    await next(page);
    assert.equal(await stepOf(page), "step 4 of 4");
    await page.getByRole("button", { name: "back" }).click();
    assert.equal((await lines(page)).length, 2);
    await next(page);
    await next(page);
    await page.getByRole("button", { name: "Open Repository" }).waitFor();
    assert.equal((await calls(page, "configure_mcp")).length, 1);
    assert.deepEqual((await saved(page))[0].mcp, ["gemini", "claude"]);
  });

  // [configure_mcp answer, moves on, result lines, saved mcp]
  const outcomes = [
    [{ ok: [{ command: "codex", ok: true, said: "configured", ran: "codex mcp add jeq --url u" }] }, true, [["✓", "codex", "configured", "codex mcp add jeq --url u"]], ["claude", "codex"]],
    [{ err: "the dispatcher fell over" }, false, [["✗", "", "the dispatcher fell over"]], ["claude"]],
    [{ ok: [{ command: "codex", ok: false, said: "could not run it: denied", ran: "" }] }, false, [["✗", "codex", "could not run it: denied"]], ["claude"]],
  ];
  for (const [answer, moves, expected, mcp] of outcomes) {
    it(`registration answering ${JSON.stringify(answer).slice(0, 40)} ${moves ? "moves on" : "stays"}`, async () => {
      const page = await walkthrough({ answers: first({ settings: { ok: { ...SETTINGS, mcp: ["claude"] } }, configure_mcp: answer }) });
      await toStep(page, 3);
      await page.getByRole("button", { name: "Codex" }).click();
      await next(page);
      await page.waitForFunction((m) => (document.querySelector(".onboarding-step").textContent === "step 4 of 4") === m && !document.querySelector(".onboarding-next").disabled && (m || !!document.querySelector(".agent-result")), moves);
      if (moves) await page.getByRole("button", { name: "back" }).click();
      assert.deepEqual(await lines(page), expected);
      await toStep(page, 4);
      await next(page);
      await page.getByRole("button", { name: "Open Repository" }).waitFor();
      assert.deepEqual((await saved(page))[0].mcp, mcp);
    });
  }
});

describe("onboarding: rings", () => {
  const rings = (page) => page.locator(".onboarding-ring").evaluateAll((els) => els.map((e) => [Number(e.querySelector(".dring").dataset.score), e.dataset.moving === "true"]));

  // [viewport width, rings shown]
  for (const [width, count] of [[860, 5], [859, 0]]) {
    it(`a window ${width}px wide shows ${count} rings`, async () => {
      const page = await walkthrough({ viewport: { width, height: 800 } });
      assert.equal(await page.locator(".onboarding-ring").count(), count);
    });
  }

  it("change one or two at a time on chains 310 ms apart, each change 620 ms, scores 34-99 and always new", async () => {
    const page = await walkthrough({ clock: "paused", init: seeded });
    const samples = [await rings(page)];
    for (let t = 10; t <= 3100; t += 10) {
      await page.clock.runFor(10);
      samples.push(await rings(page));
    }
    const starts = [];
    let changes = 0;
    for (let k = 1; k < samples.length; k++) {
      const [now, was] = [samples[k], samples[k - 1]];
      assert.ok(now.filter(([, m]) => m).length <= 2, `at ${k * 10}`);
      for (const [i, [score, moving]] of now.entries()) {
        assert.ok(score >= 34 && score <= 99, `score ${score}`);
        if (moving && !was[i][1]) starts.push(k * 10);
        if (score !== was[i][0]) {
          changes++;
          assert.ok(moving, `ring ${i} changed while still at ${k * 10}`);
        }
      }
    }
    // Every 310 ms one chain or the other starts a change, each with a new score.
    assert.ok(starts.length >= 9, JSON.stringify(starts));
    const gaps = starts.slice(1).map((t, i) => t - starts[i]);
    assert.ok(gaps.every((g) => g === 310), JSON.stringify(gaps));
    assert.equal(changes, starts.length);
  });

  it("stops every timer when the step is left", async () => {
    const page = await walkthrough({
      clock: true,
      init: () => {
        const pending = new Map();
        const set = window.setTimeout;
        const clear = window.clearTimeout;
        window.setTimeout = (f, ms, ...rest) => {
          const id = set((...a) => {
            pending.delete(id);
            f(...a);
          }, ms, ...rest);
          pending.set(id, ms);
          return id;
        };
        window.clearTimeout = (id) => {
          pending.delete(id);
          clear(id);
        };
        window.__ringTimers = () => [...pending.values()].filter((ms) => ms === 310 || ms === 620).length;
      },
    });
    await pause(page);
    await page.clock.runFor(1000);
    assert.ok((await page.evaluate(() => window.__ringTimers())) >= 1);
    await next(page);
    assert.equal(await page.evaluate(() => window.__ringTimers()), 0);
    await page.clock.runFor(2000);
    assert.equal(await page.evaluate(() => window.__ringTimers()), 0);
  });

  it("nothing moves under reduced motion", async () => {
    const page = await walkthrough({ clock: true, reducedMotion: "reduce" });
    await pause(page);
    const before = await rings(page);
    await page.clock.runFor(5000);
    assert.deepEqual(await rings(page), before);
    assert.ok(before.every(([s, m]) => s >= 34 && s <= 99 && !m));
  });
});

describe("onboarding: ring choices", () => {
  it("a new score differs from the old within eight tries, else wraps; a change takes one of the two resting longest", async () => {
    const { newScore, pickRing } = await pageModule("desktop/ringDance");
    const sequence = (...xs) => () => xs.shift();
    // [current, random values, new score]
    const scores = [
      [50, [0.5], 67],
      [67, [0.5, 0.0], 34],
      [67, Array(8).fill(0.5), 35],
      [34, Array(8).fill(0.0), 68],
      [99, Array(8).fill(0.999), 67],
    ];
    for (const [current, values, expected] of scores) assert.equal(newScore(current, sequence(...values)), expected, `${current}`);
    // [rest marks (null: moving), random, picked]
    const picks = [
      [[0, 0, 0, 0, 0], 0.1, 0],
      [[0, 0, 0, 0, 0], 0.9, 1],
      [[null, 0, 0, 0, 0], 0.9, 2],
      [[5, 3, null, 4, 9], 0.1, 1],
      [[5, 3, null, 4, 9], 0.6, 3],
      [[null, null, null, null, 2], 0.9, 4],
      [[null, null, null, null, null], 0.5, null],
    ];
    for (const [marks, random, expected] of picks) assert.equal(pickRing(marks, () => random), expected, JSON.stringify(marks));
  });
});

describe("onboarding: keyboard and pictures", () => {
  it("is walked with Tab and Enter alone, registering an agent on the way", async () => {
    const page = await walkthrough({ answers: first({ configure_mcp: { ok: [{ command: "claude", ok: true, said: "configured", ran: "claude mcp add" }] } }) });
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
    const tabTo = async (text) => {
      for (let i = 0; i < 40 && (await focused()) !== text; i++) await page.keyboard.press("Tab");
      assert.equal(await focused(), text);
    };
    for (const text of ["Deutsch", "Next", "dark", "Next", "Claude Code", "Next"]) {
      await tabTo(text);
      await page.keyboard.press("Enter");
    }
    await page.getByText("step 4 of 4").waitFor();
    await tabTo("Done");
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Open Repository" }).waitFor();
    assert.deepEqual(await saved(page), [{ ...SETTINGS, onboarded: true, language: "de", theme: "dark", mcp: ["claude"] }]);
  });

  for (const scheme of ["light", "dark"]) {
    it(`screenshots of every step, ${scheme}`, async () => {
      const page = await walkthrough({ scheme, reducedMotion: "reduce" });
      for (let step = 1; step <= 4; step++) {
        await page.getByText(`step ${step} of 4`).waitFor();
        await shot(page, `onboarding-${step}-${scheme}`);
        if (step < 4) await next(page);
      }
    });
  }

  it("outside the shell: the default home and no agents", async () => {
    const page = await r.open();
    await page.getByText("step 1 of 4").waitFor();
    await toStep(page, 3);
    await page.getByText("No coding agents found on your PATH.", { exact: false }).waitFor();
    await next(page);
    assert.equal(await page.locator(".onboarding-body code").first().textContent(), "~/.config/jeq");
  });
});
