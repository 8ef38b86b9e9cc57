// The typed command map against the native table, and the bridge's road
// inside and outside the shell.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { beforeEach, describe, it } from "node:test";
import { pageModule } from "./modules.mjs";

globalThis.window = {};
const bridge = await pageModule("bridge");
const { COMMAND_NAMES } = await pageModule("commands");

const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));

describe("command names", () => {
  it("are exactly those of the native table", (t) => {
    const jeqdev = process.env.JEQ_JEQDEV;
    if (!jeqdev) return t.skip("JEQ_JEQDEV names no jeqdev");
    const native = execFileSync(jeqdev, ["commands"], { encoding: "utf8" }).split("\n").filter(Boolean);
    assert.equal(native.length, 40);
    assert.deepEqual([...COMMAND_NAMES].sort(), [...native].sort());
  });
});

const SIGNED_OUT = { status: "signed_out", error: "Sign in from the desktop app to see your account and granted repositories." };
// [command, what it does outside the shell]
const outside = [
  ["settings", { ok: { theme: "system", watch: true, only_changed: false, onboarded: false, language: "en", mcp: [], terminal_dock: "bottom" } }],
  ["save_settings", { ok: null }],
  ["remember_project", { ok: [] }],
  ["remember_score", { ok: [] }],
  ["local_agents", { ok: [] }],
  ["rules_in_force", { ok: [] }],
  ["recent_projects", { ok: [] }],
  ["forget_project", { ok: [] }],
  ["configure_mcp", { ok: [] }],
  ["editor_settings", { ok: { wrap: "prose", prose: ["markdown", "plaintext"], tab_size: 0 } }],
  ["config_home", { ok: null }],
  ["mcp_state", { ok: { running: false, url: "http://127.0.0.1:8394/mcp", trouble: null } }],
  ["set_rule", { ok: null }],
  ["account_state", { ok: SIGNED_OUT }],
  ["account_poll", { ok: SIGNED_OUT }],
  ["account_start", { ok: SIGNED_OUT }],
  ["account_signout", { ok: SIGNED_OUT }],
  ["account_cancel", { ok: SIGNED_OUT }],
  ["term_open", { err: "The terminal is available in the desktop app." }],
  ...["is_repo", "scan_tree", "score_tree", "read_file", "term_usage", "account_open_browser"].map((c) => [c, { err: "not running inside the desktop app" }]),
];

describe("outside the shell", () => {
  beforeEach(() => delete window.__JEQ__);

  for (const [command, expected] of outside) {
    it(`${command} ${"ok" in expected ? "answers its fallback" : "fails"}`, async () => {
      assert.deepEqual(await settle(bridge.invoke(command, {})), expected);
    });
  }

  it("a fallback answer is the caller's own to change", async () => {
    const first = await bridge.invoke("settings", {});
    first.mcp.push("claude");
    first.theme = "dark";
    assert.deepEqual(await bridge.invoke("settings", {}), outside[0][1].ok);
  });

  it("no dialog, no events, no channel", async () => {
    assert.equal(await bridge.pickFolder(), null);
    const unlisten = await bridge.listen("tree:changed", () => assert.fail("heard"));
    unlisten();
    assert.throws(() => bridge.channel(() => {}), /The terminal is available in the desktop app\./);
  });
});

describe("inside the shell", () => {
  let sent;
  const install = (answer) => {
    sent = [];
    window.__JEQ__ = {
      invoke: (cmd, args) => {
        sent.push([cmd, args]);
        return answer(cmd, args);
      },
      listen: async () => () => {},
      Channel: class {},
    };
  };

  it("is asked for on every call", async () => {
    delete window.__JEQ__;
    assert.deepEqual(await settle(bridge.invoke("is_repo", { path: "/r" })), { err: "not running inside the desktop app" });
    install(async () => false);
    assert.deepEqual(await settle(bridge.invoke("is_repo", { path: "/r" })), { ok: false });
    assert.deepEqual(sent, [["is_repo", { path: "/r" }]]);
    delete window.__JEQ__;
    assert.deepEqual(await settle(bridge.invoke("recent_projects", {})), { ok: [] });
  });

  // [how the shell fails, the rejection the caller sees]
  const failures = [
    [() => Promise.reject("no such file"), "no such file"],
    [() => Promise.reject(new Error("gone")), "Error: gone"],
    [() => Promise.reject(42), "42"],
    [() => { throw new TypeError("bad"); }, "TypeError: bad"],
  ];
  for (const [fail, text] of failures) {
    it(`a rejection is its text: ${text}`, async () => {
      install(fail);
      assert.deepEqual(await settle(bridge.invoke("scan_tree", { path: "/r", fresh: false })), { err: text });
    });
  }

  // [dialog answer, picked path]
  const dialogs = [["/home/u/src", "/home/u/src"], [null, null], [["/a", "/b"], null], [7, null]];
  for (const [answer, path] of dialogs) {
    it(`the folder dialog answering ${JSON.stringify(answer)} picks ${path}`, async () => {
      install(async () => answer);
      assert.equal(await bridge.pickFolder(), path);
      assert.deepEqual(sent, [["plugin:dialog|open", { directory: true, multiple: false, title: "Open a repository" }]]);
    });
  }

  it("a failing dialog rejects with its text", async () => {
    install(() => Promise.reject("portal down"));
    assert.deepEqual(await settle(bridge.pickFolder()), { err: "portal down" });
  });
});
