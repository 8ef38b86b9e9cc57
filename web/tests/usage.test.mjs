// The badge's wording of a plan-usage reading, as plain functions.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pageModule } from "./modules.mjs";

const u = await pageModule("desktop/terminal/usage");
const NOW = 1_750_000_000;
const win = (label, used_percent, resets_at = null) => ({ label, used_percent, resets_at });
const reading = (windows, { provider = "codex", source = "session", observed_at = NOW - 10 } = {}) => ({ provider, source, observed_at, windows });

describe("usage wording", () => {
  it("a window's value: none once reset, none outside 0 to 100", () => {
    const cases = [
      [win("5-hour", 42), 42],
      [win("5-hour", 0), 0],
      [win("5-hour", 100), 100],
      [win("5-hour", 99, NOW), null],
      [win("5-hour", 99, NOW - 1), null],
      [win("5-hour", 99, NOW + 1), 99],
      [win("5-hour", 130), null],
      [win("5-hour", -1), null],
      [win("5-hour", Infinity), null],
      [win("5-hour", NaN), null],
      [win("5-hour", null), null],
    ];
    for (const [w, want] of cases) assert.equal(u.valueOf(w, NOW), want, JSON.stringify(w));
  });

  it("the headline is the fullest window with a value, the first on ties", () => {
    const windows = [win("5-hour", 30), win("Weekly", 99, NOW - 5), win("Weekly · opus", 60), win("7-day", 60)];
    assert.equal(u.headline(reading(windows), NOW).window.label, "Weekly · opus");
    assert.equal(u.headline(reading([win("a", null), win("b", 99, NOW)]), NOW), null);
    assert.equal(u.triggerName(reading(windows), NOW), "Codex plan usage: 60% Weekly · opus");
    assert.equal(u.triggerName(reading([], { provider: "grok", source: "unavailable", observed_at: null }), NOW), "Grok plan usage");
  });

  it("percent texts and durations", () => {
    for (const [value, want] of [[42, "42%"], [42.25, "42.3%"], [0, "0%"], [99.96, "100%"], [7.04, "7%"]]) assert.equal(u.percentText(value), want);
    const durations = [
      [0, "1m"], [1, "1m"], [60, "1m"], [61, "2m"], [90, "2m"], [3540, "59m"], [3541, "1h"], [3600, "1h"], [3660, "1h 1m"],
      [86340, "23h 59m"], [86400, "1d"], [90000, "1d 1h"], [93600, "1d 2h"], [172800, "2d"],
    ];
    for (const [seconds, want] of durations) assert.equal(u.duration(seconds), want, String(seconds));
  });

  it("the age line and each window's reset line", () => {
    const lines = [
      [{ source: "cache", observed_at: NOW - 45 }, "Cached · just now"],
      [{ source: "cache", observed_at: NOW - 7200 }, "Cached · 2h ago"],
      [{ source: "status_line", observed_at: NOW - 60 }, "Status line · 1m ago"],
      [{ source: "session", observed_at: NOW + 30 }, "Last reading · just now"],
      [{ source: "unavailable", observed_at: NOW }, null],
      [{ source: "session", observed_at: null }, null],
    ];
    for (const [r, want] of lines) assert.equal(u.ageLine(reading([], r), NOW), want);
    assert.equal(u.resetLine(win("w", 1, NOW), NOW), "Reset since last reading");
    assert.equal(u.resetLine(win("w", 1, NOW + 90), NOW), "Resets in 2m");
    assert.equal(u.resetLine(win("w", 1), NOW), "Reset time unavailable");
  });

  it("provider names and source labels", () => {
    assert.deepEqual(["claude", "codex", "grok", "kimi", "gemini"].map(u.providerName), ["Claude", "Codex", "Grok", "Kimi", "Gemini"]);
    assert.deepEqual(["cache", "status_line", "session", "unavailable"].map(u.sourceLabel), ["Cached", "Status line", "Last reading", "Last reading"]);
  });
});
