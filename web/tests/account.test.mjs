import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { SIGNED_OUT_VIEW, calls, desktop, pause, rig, settled, shot, until as holds } from "./harness.mjs";
import { mountRig } from "./mount.mjs";

const r = rig();
// The holder alone, mounted and unmounted by window.__mount(bool).
const m = mountRig(`
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { AccountProvider } from "@src/desktop/account";
import { AccountButton } from "@src/desktop/AccountPanel";
declare global { interface Window { __mount: (on: boolean) => void } }
function Rig() {
  const [on, set] = useState(true);
  window.__mount = set;
  return on ? <AccountProvider><AccountButton /></AccountProvider> : <p>gone</p>;
}
createRoot(document.getElementById("root")!).render(<Rig />);
`);
before(async () => {
  await r.start();
  await m.start(r.browser);
});
after(async () => {
  await m.stop();
  await r.stop();
});

const UNREACHABLE = "Could not contact the desktop account service. Please retry.";
const view = (more) => ({ ...SIGNED_OUT_VIEW, ...more });
const OCTO = { account: 7, login: "octo", name: "Octo Cat", avatar: "https://avatars.example/u/7.png" };
const REPOS = [
  { owner: "octo", name: "tool", host: "github.com" },
  { owner: "<b>evil</b>", name: "<img src=x>", host: "github.com" },
];
const VIEWS = {
  signed_out: view({}),
  pending_browser: view({ status: "pending", awaiting_browser: true }),
  pending_finishing: view({ status: "pending", awaiting_browser: false }),
  expired: view({ status: "expired" }),
  signed_in: view({ status: "signed_in", identity: OCTO, repos: REPOS }),
  signed_in_repos_error: view({ status: "signed_in", identity: OCTO, repos: null, repos_error: "the service said 502" }),
  signed_in_none: view({ status: "signed_in", identity: { account: 7 }, repos: [] }),
  unavailable: view({ status: "unavailable", error: "Cannot reach jeq. Check your connection and retry." }),
};

// The picker with the account answering `state` first.
async function picker(state, more = {}, options = {}) {
  const page = await r.open({ answers: desktop({ account_state: { ok: state }, ...more }), ...options });
  await page.getByRole("button", { name: "Open Repository" }).waitFor();
  await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === "account_state"));
  return page;
}
// Asks the page from here, so that no timer of the page's clock is needed.
async function until(page, fn) {
  for (let i = 0; i < 300; i++) {
    if (await page.evaluate(fn)) return page.evaluate(() => true);
    await new Promise((done) => setTimeout(done, 20));
  }
  assert.fail(`never: ${fn}`);
}
const headerButton = (page) => page.locator(".account-button");
async function openDialog(page) {
  await headerButton(page).click();
  await page.locator(".account-dialog[open]").waitFor();
}
const statusTexts = (page) => page.locator(".account-dialog").evaluate((d) => [...d.querySelectorAll("h2, h3, p, li, button")].map((e) => e.textContent));
const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent);
const accountCalls = async (page) => (await calls(page)).filter((c) => c.cmd.startsWith("account_") || c.args?.event === "account-changed").map((c) => (c.cmd.startsWith("plugin") ? c.args.event : c.cmd));

describe("account holder", () => {
  it("subscribes to account-changed, then asks the state once; each event polls", async () => {
    const page = await picker(VIEWS.signed_out);
    await page.evaluate(() => window.__mock.emit("account-changed", null));
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === "account_poll"));
    assert.deepEqual(await accountCalls(page), ["account-changed", "account_state", "account_poll"]);
    assert.deepEqual((await calls(page, "account_state"))[0].args, {});
  });

  it("an event while a start runs sends nothing more until the start answers, then polls once", async () => {
    const page = await picker(VIEWS.signed_out, { account_start: { hold: true }, account_poll: { ok: VIEWS.pending_browser } });
    await openDialog(page);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.waitForFunction(() => window.__mock.heldCount("account_start") === 1);
    assert.equal(await page.getByRole("button", { name: "Connecting…" }).isDisabled(), true);
    await page.evaluate(() => window.__mock.emit("account-changed", null));
    await page.evaluate(() => window.__mock.emit("account-changed", null));
    assert.deepEqual(await accountCalls(page), ["account-changed", "account_state", "account_start"]);
    await page.evaluate(() => window.__mock.settle("account_start", 0, { ok: { status: "pending", awaiting_browser: true, identity: null, repos: null, repos_error: null, error: null } }));
    await page.getByText("Finish signing in to jeq in your browser.").waitFor();
    const sent = await accountCalls(page);
    assert.deepEqual(sent.slice(0, 4), ["account-changed", "account_state", "account_start", "account_poll"]);
  });

  it("a failed command keeps the view and says the service could not be reached", async () => {
    const page = await picker(VIEWS.signed_in, { account_state: [{ ok: VIEWS.signed_in }, { err: "boom" }] });
    await openDialog(page);
    await page.getByRole("button", { name: "Retry / refresh" }).click();
    await page.getByRole("alert").filter({ hasText: UNREACHABLE }).waitFor();
    assert.deepEqual((await calls(page, "account_state"))[1].args, { refresh: true });
    assert.equal(await page.locator(".account-login").textContent(), "octo");
  });

  it("polls 350 ms after each pending answer, never while one runs, and stops when signed in", async () => {
    const page = await picker(null, { account_state: { hold: true }, account_poll: [{ ok: VIEWS.pending_browser }, { hold: true }, { ok: VIEWS.signed_in }] }, { clock: true });
    await openDialog(page);
    await pause(page);
    const polls = async () => (await calls(page, "account_poll")).length;
    // The cancel button is enabled exactly while nothing runs.
    const idle = () => until(page, () => document.querySelector(".account-secondary")?.disabled === false);
    await page.evaluate((v) => window.__mock.settle("account_state", 0, { ok: v }), VIEWS.pending_browser);
    await idle();
    await page.clock.runFor(349);
    assert.equal(await polls(), 0);
    await page.clock.runFor(2);
    assert.equal(await polls(), 1);
    // Its answer comes through a zero timer of the mock, then 350 ms again.
    await page.clock.runFor(1);
    await idle();
    await page.clock.runFor(348);
    assert.equal(await polls(), 1);
    await page.clock.runFor(2);
    assert.equal(await page.evaluate(() => window.__mock.heldCount("account_poll")), 1);
    await page.clock.runFor(2000);
    assert.equal(await polls(), 2);
    await page.evaluate((v) => window.__mock.settle("account_poll", 0, { ok: v }), VIEWS.pending_browser);
    await idle();
    await page.clock.runFor(351);
    assert.equal(await polls(), 3);
    await page.clock.runFor(1);
    await until(page, () => document.querySelector(".account-button").textContent === "octo");
    await page.clock.runFor(3000);
    assert.equal(await polls(), 3);
  });

  it("going away unsubscribes, cancels, and drops later answers", async () => {
    const page = await m.open({ answers: { "plugin:event|listen": { ok: null }, account_state: { hold: true }, account_poll: { ok: VIEWS.pending_browser }, account_cancel: { ok: VIEWS.signed_out } }, clock: true });
    await page.waitForFunction(() => window.__mock.heldCount("account_state") === 1);
    await page.evaluate(() => window.__mock.emit("account-changed", null));
    await page.evaluate(() => window.__mount(false));
    await page.getByText("gone").waitFor();
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === "account_cancel"));
    await pause(page);
    await page.evaluate(() => window.__mock.settle("account_state", 0, { ok: { status: "pending", awaiting_browser: true } }));
    // Well past the 350 ms a kept pending answer would wait before polling.
    await page.clock.runFor(2000);
    const sent = (await calls(page)).map((c) => c.cmd);
    assert.deepEqual(sent, ["plugin:event|listen", "account_state", "plugin:event|unlisten", "account_cancel"]);
    assert.deepEqual(page.errors, []);
  });

  it("leaving the page cancels a pending sign-in", async () => {
    const context = await r.browser.newContext();
    const sent = [];
    await context.exposeBinding("__sent", (_, cmd) => sent.push(cmd));
    await context.addInitScript(() => {
      window.__JEQ__ = {
        invoke: async (cmd) => {
          window.__sent(cmd);
          if (cmd === "settings") return { theme: "system", watch: true, only_changed: false, onboarded: true, language: "en", mcp: [], terminal_dock: "bottom" };
          if (cmd.startsWith("account_")) return { status: "pending", awaiting_browser: true };
          return [];
        },
        listen: async () => () => {},
        Channel: class {},
      };
    });
    await context.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
    const page = await context.newPage();
    await page.goto(r.server.url);
    await page.getByText("Log in").waitFor();
    sent.length = 0;
    await page.goto("about:blank");
    await holds(() => sent.includes("account_cancel"), "account_cancel sent as the page left");
    await context.close();
  });
});

describe("account button", () => {
  // [view, text, avatar address]
  const cases = [
    [VIEWS.signed_out, "Log in", null],
    [VIEWS.pending_browser, "Log in", null],
    [VIEWS.expired, "Log in", null],
    [VIEWS.unavailable, "Account", null],
    [VIEWS.signed_in, "octo", OCTO.avatar],
    [view({ status: "signed_in", identity: { account: 7, name: "Octo Cat" } }), "Octo Cat", null],
    [view({ status: "signed_in", identity: { account: 7, login: "", name: null } }), "Account", null],
    [view({ status: "signed_in", identity: null }), "Account", null],
    [view({ status: "signed_in", identity: { ...OCTO, avatar: "http://avatars.example/u/7.png" } }), "octo", null],
    [view({ status: "signed_in", identity: { ...OCTO, avatar: "javascript:alert(1)" } }), "octo", null],
    [view({ status: "signed_in", identity: { ...OCTO, avatar: "/relative.png" } }), "octo", null],
    [view({ status: "signed_in", identity: { ...OCTO, avatar: 42 } }), "octo", null],
    [view({ status: "unavailable", identity: OCTO }), "Account", null],
  ];
  it("reads login, name or Account, with a 24px avatar only from an https address", async () => {
    for (const [v, text, avatar] of cases) {
      const page = await picker(v);
      await headerButton(page).filter({ hasText: text }).waitFor();
      const got = await headerButton(page).evaluate((b) => {
        const img = b.querySelector("img");
        return [b.textContent, img && [img.getAttribute("src"), img.referrerPolicy, img.width, img.height]];
      });
      assert.deepEqual(got, [text, avatar && [avatar, "no-referrer", 24, 24]], JSON.stringify(v.identity));
      await page.context().close();
    }
  });
});

describe("account dialog", () => {
  // [view name, texts of the dialog in order, focus on opening]
  const cases = [
    ["signed_out", ["sign in to jeq", "Sign in to see the repositories you have granted jeq access to. Your local repositories stay on this computer.", "Sign in"], "Sign in"],
    ["pending_browser", ["sign in to jeq", "Finish signing in to jeq in your browser.", "Open browser again", "Waiting for your browser… You can close this panel while you sign in.", "Cancel sign-in"], "Open browser again"],
    ["pending_finishing", ["sign in to jeq", "Finishing sign-in…", "You can close this panel. Your account will update automatically."], "sign in to jeq"],
    ["expired", ["sign in to jeq", "Sign-in timed out. Try again to reopen your browser.", "Sign in to see the repositories you have granted jeq access to. Your local repositories stay on this computer.", "Try again"], "Try again"],
    ["signed_in", ["your account", "octo", "Octo Cat", "Granted repositories", "octo/tool", "<b>evil</b>/<img src=x>", "Retry / refresh", "Sign out"], "Retry / refresh"],
    ["signed_in_repos_error", ["your account", "octo", "Octo Cat", "Granted repositories", "Repositories could not be loaded. the service said 502", "Retry / refresh", "Sign out"], "Retry / refresh"],
    ["signed_in_none", ["your account", "Account 7", "Granted repositories", "No repositories granted to this account.", "Retry / refresh", "Sign out"], "Retry / refresh"],
    ["unavailable", ["sign in to jeq", "Cannot reach jeq. Check your connection and retry.", "Your saved sign-in is still on this computer. Retry when jeq is reachable.", "Retry / refresh", "Sign out"], "Retry / refresh"],
  ];
  for (const [name, texts, focus] of cases) {
    it(`${name}: its texts, focus on its primary control, pictures in both themes`, async () => {
      // A pending view stays pending however often it is polled.
      const page = await picker(VIEWS[name], { account_poll: { ok: VIEWS[name] } });
      await openDialog(page);
      // The close button sits in the head beside the heading.
      // The answer is drawn, and the focus moved to it, on the page's own time.
      const got = await settled(async () => (await statusTexts(page)).filter((t) => t !== "×"), texts);
      assert.deepEqual(got, texts);
      assert.equal(await settled(() => focused(page), focus), focus);
      assert.equal(await page.locator(".account-dialog b, .account-dialog li img").count(), 0);
      if (name === "signed_in") {
        const avatar = await page.locator(".account-avatar-large").evaluate((i) => [i.alt, i.width, i.referrerPolicy]);
        assert.deepEqual(avatar, ["Account avatar", 40, "no-referrer"]);
      }
      assert.equal(await page.locator(".account-dialog [role=status][aria-live=polite]").count(), 1);
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await shot(page, `account-${name}-${scheme}`);
      }
    });
  }

  it("is opened, used and closed from the keyboard; Escape and Close account return the focus", async () => {
    const page = await picker(VIEWS.signed_out, { account_start: { ok: VIEWS.pending_browser }, account_poll: { hold: true } });
    for (let i = 0; i < 5 && (await focused(page)) !== "Log in"; i++) await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Log in");
    await page.keyboard.press("Enter");
    await page.locator(".account-dialog[open]").waitFor();
    assert.equal(await focused(page), "Sign in");
    await page.keyboard.press("Enter");
    await page.getByText("Finish signing in to jeq in your browser.").waitFor();
    // The status changed: the focus moved to the new primary control.
    await page.waitForFunction(() => document.activeElement?.textContent === "Open browser again");
    await page.keyboard.press("Escape");
    await page.locator(".account-dialog[open]").waitFor({ state: "detached" });
    assert.equal(await focused(page), "Log in");
    await page.keyboard.press("Enter");
    await page.locator(".account-dialog[open]").waitFor();
    for (let i = 0; i < 6 && (await focused(page)) !== "Close account"; i++) await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await page.locator(".account-dialog[open]").waitFor({ state: "detached" });
    assert.equal(await focused(page), "Log in");
  });

  it("Open browser again goes around the runner; its failure shows until the status changes", async () => {
    const page = await picker(VIEWS.pending_browser, { account_open_browser: { err: "Start sign-in first." }, account_poll: [{ hold: true }, { ok: VIEWS.signed_out }], account_cancel: { ok: VIEWS.signed_out } }, { clock: true });
    await openDialog(page);
    await page.clock.runFor(400);
    await page.waitForFunction(() => window.__mock.heldCount("account_poll") === 1);
    assert.equal(await page.getByRole("button", { name: "Cancel sign-in" }).isDisabled(), true);
    await page.getByRole("button", { name: "Open browser again" }).click();
    await page.getByRole("alert").filter({ hasText: "Could not open the browser. Please retry." }).waitFor();
    assert.equal((await calls(page, "account_open_browser")).length, 1);
    await page.evaluate(() => window.__mock.settle("account_poll", 0, { ok: { status: "signed_out", awaiting_browser: false, identity: null, repos: null, repos_error: null, error: null } }));
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    assert.equal(await page.getByText("Could not open the browser. Please retry.").count(), 0);
  });

  it("Sign out is refused while a poll runs", async () => {
    const page = await picker(VIEWS.signed_in, { account_poll: { hold: true } });
    await page.evaluate(() => window.__mock.emit("account-changed", null));
    await page.waitForFunction(() => window.__mock.heldCount("account_poll") === 1);
    await openDialog(page);
    assert.equal(await page.getByRole("button", { name: "Sign out" }).isDisabled(), true);
    assert.equal(await focused(page), "your account");
    await page.getByRole("button", { name: "Sign out" }).click({ force: true });
    assert.deepEqual(await calls(page, "account_signout"), []);
  });

  it("Cancel sign-in runs account_cancel", async () => {
    const page = await picker(null, { account_state: { hold: true } }, { clock: true });
    await openDialog(page);
    await pause(page);
    await page.evaluate((v) => window.__mock.settle("account_state", 0, { ok: v }), VIEWS.pending_browser);
    await until(page, () => document.querySelector(".account-secondary")?.disabled === false);
    await page.evaluate(() => document.querySelector(".account-secondary").click());
    const sent = async () => (await calls(page)).map((c) => c.cmd).filter((c) => c.startsWith("account_"));
    assert.deepEqual(await settled(sent, ["account_state", "account_cancel"]), ["account_state", "account_cancel"]);
  });

  it("a pending view without awaiting_browser counts it as unknown: the browser texts", async () => {
    const page = await picker({ status: "pending" }, { account_poll: { hold: true } });
    await openDialog(page);
    await page.getByText("Finish signing in to jeq in your browser.").waitFor();
  });

  it("outside the shell: signed out with the desktop note, and Sign in answers the same", async () => {
    const page = await r.open();
    await page.getByText("step 1 of 4").waitFor();
    await openDialog(page);
    const note = "Sign in from the desktop app to see your account and granted repositories.";
    await page.getByRole("alert").filter({ hasText: note }).waitFor();
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    await page.getByRole("alert").filter({ hasText: note }).waitFor();
  });
});
