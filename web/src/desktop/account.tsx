// The page's hold on the optional account: the last view, and one runner
// that sends the account commands one at a time.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke, listen } from "../bridge";
import type { AccountView } from "../records";

export type AccountCommand = "account_state" | "account_poll" | "account_start" | "account_cancel" | "account_signout";

export const UNREACHABLE = "Could not contact the desktop account service. Please retry.";
export const POLL_MS = 350;

export interface Account {
  view: AccountView;
  busy: boolean;
  visible: boolean;
  show: () => void;
  close: () => void;
  run: (command: AccountCommand, args?: { refresh?: boolean }) => void;
}

const AccountContext = createContext<Account | null>(null);

export function useAccount(): Account | null {
  return useContext(AccountContext);
}

// Fields a view leaves out read as null.
function complete(v: Partial<AccountView> | null | undefined): AccountView {
  return {
    status: v?.status ?? "signed_out",
    awaiting_browser: v?.awaiting_browser ?? null,
    identity: v?.identity ?? null,
    repos: v?.repos ?? null,
    repos_error: v?.repos_error ?? null,
    error: v?.error ?? null,
  };
}

export function AccountProvider({ children }: { children: ReactNode }) {
  const [view, setView] = useState<AccountView>(() => complete({ status: "signed_out" }));
  const [busy, setBusy] = useState(true);
  const [visible, setVisible] = useState(false);
  const generation = useRef(0);
  const running = useRef(false);
  const pollAgain = useRef(false);

  const run = useCallback((command: AccountCommand, args: { refresh?: boolean } = {}) => {
    if (running.current) {
      if (command === "account_poll") pollAgain.current = true;
      return;
    }
    running.current = true;
    const mine = generation.current;
    setBusy(true);
    void (async () => {
      let next: AccountCommand = command;
      let nextArgs: { refresh?: boolean } = args;
      do {
        pollAgain.current = false;
        try {
          const answer = await invoke(next, nextArgs);
          if (mine === generation.current) setView(complete(answer));
        } catch {
          if (mine === generation.current) setView((v) => ({ ...v, error: UNREACHABLE }));
        }
        next = "account_poll";
        nextArgs = {};
      } while (pollAgain.current && mine === generation.current);
      running.current = false;
      if (mine === generation.current) setBusy(false);
    })();
  }, []);

  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    listen("account-changed", () => {
      if (!gone) run("account_poll");
    })
      .then(
        (u) => {
          if (gone) u();
          else unlisten = u;
        },
        () => {},
      )
      .finally(() => {
        if (!gone) run("account_state");
      });
    // Also when the page itself goes, so that a sign-in started here does
    // not outlive it.
    const goAway = () => {
      if (gone) return;
      gone = true;
      unlisten?.();
      generation.current += 1;
      invoke("account_cancel", {}).catch(() => {});
    };
    window.addEventListener("pagehide", goAway);
    return () => {
      window.removeEventListener("pagehide", goAway);
      goAway();
    };
  }, [run]);

  useEffect(() => {
    if (view.status !== "pending" || busy) return;
    const t = setTimeout(() => run("account_poll"), POLL_MS);
    return () => clearTimeout(t);
  }, [view, busy, run]);

  const show = useCallback(() => setVisible(true), []);
  const close = useCallback(() => setVisible(false), []);
  const value = useMemo(() => ({ view, busy, visible, show, close, run }), [view, busy, visible, show, close, run]);
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}
