// The header's account button and its dialog: sign in through the browser,
// follow the sign-in, see the granted repositories, refresh, sign out.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { invoke } from "../bridge";
import type { AccountView, Identity } from "../records";
import { useAccount, type Account } from "./account";
import "./AccountPanel.css";

export const BROWSER_FAILED = "Could not open the browser. Please retry.";

// Only an https address is loaded; anything else shows no image.
export function avatarAddress(identity: Identity | null | undefined): string | null {
  const raw = identity?.avatar;
  if (typeof raw !== "string") return null;
  try {
    return new URL(raw).protocol === "https:" ? raw : null;
  } catch {
    return null;
  }
}

function buttonText(view: AccountView): string {
  if (view.status === "signed_in") return view.identity?.login || view.identity?.name || "Account";
  return view.status === "unavailable" ? "Account" : "Log in";
}

export function AccountButton() {
  const account = useAccount();
  const button = useRef<HTMLButtonElement>(null);
  if (!account) return null;
  const { view, show } = account;
  const avatar = view.status === "signed_in" ? avatarAddress(view.identity) : null;
  return (
    <>
      <button type="button" className="account-button" ref={button} aria-haspopup="dialog" aria-expanded={account.visible} onClick={show}>
        {avatar && <img className="account-avatar" src={avatar} alt="" width={24} height={24} referrerPolicy="no-referrer" />}
        <span className="account-text">{buttonText(view)}</span>
      </button>
      <AccountDialog account={account} opener={button} />
    </>
  );
}

function AccountDialog({ account, opener }: { account: Account; opener: RefObject<HTMLButtonElement | null> }) {
  const { view, visible, close } = account;
  const dialog = useRef<HTMLDialogElement>(null);
  const wasVisible = useRef(false);

  // Before the body's own effects, so that its focus lands in an open dialog.
  useLayoutEffect(() => {
    const d = dialog.current;
    if (!d) return;
    if (visible && !d.open) d.showModal();
    if (!visible && d.open) d.close();
    if (!visible && wasVisible.current) opener.current?.focus();
    wasVisible.current = visible;
  }, [visible, opener]);

  return (
    <dialog
      ref={dialog}
      className="account-dialog"
      aria-labelledby="account-heading"
      onCancel={(e) => {
        e.preventDefault();
        close();
      }}
    >
      {/* A new body on every opening and status change: the browser error
          clears and the focus moves. */}
      {visible && <DialogBody key={`${view.status} ${String(view.awaiting_browser)}`} account={account} />}
    </dialog>
  );
}

function DialogBody({ account }: { account: Account }) {
  const { view, busy, close, run } = account;
  const heading = useRef<HTMLHeadingElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const [browserError, setBrowserError] = useState<string | null>(null);

  useEffect(() => {
    const p = primary.current;
    if (p && !p.disabled) p.focus();
    else heading.current?.focus();
  }, []);

  const openBrowser = () => {
    invoke("account_open_browser", {}).catch(() => setBrowserError(BROWSER_FAILED));
  };

  const status = view.status;
  const signedIn = status === "signed_in";
  const identity = view.identity ?? null;
  return (
    <>
      <div className="dialog-head">
        <h2 id="account-heading" ref={heading} tabIndex={-1}>
          {signedIn ? "your account" : "sign in to jeq"}
        </h2>
        <button type="button" className="dialog-close" aria-label="Close account" onClick={close}>
          ×
        </button>
      </div>
      {view.error && (
        <p className="account-error" role="alert">
          {view.error}
        </p>
      )}
      <div className="account-status" role="status" aria-live="polite">
        {status === "pending" && view.awaiting_browser === false && (
          <>
            <p>Finishing sign-in…</p>
            <p className="account-soft">You can close this panel. Your account will update automatically.</p>
          </>
        )}
        {status === "pending" && view.awaiting_browser !== false && (
          <>
            <p>Finish signing in to jeq in your browser.</p>
            <button type="button" className="primary-button account-primary" ref={primary} onClick={openBrowser}>
              Open browser again
            </button>
            {browserError && (
              <p className="account-error" role="alert">
                {browserError}
              </p>
            )}
            <p className="account-soft">Waiting for your browser… You can close this panel while you sign in.</p>
            <button type="button" className="account-secondary" disabled={busy} onClick={() => run("account_cancel")}>
              Cancel sign-in
            </button>
          </>
        )}
        {status === "expired" && <p>Sign-in timed out. Try again to reopen your browser.</p>}
        {(status === "signed_out" || status === "expired") && (
          <>
            <p className="account-soft">Sign in to see the repositories you have granted jeq access to. Your local repositories stay on this computer.</p>
            <button type="button" className="primary-button account-primary" ref={primary} disabled={busy} onClick={() => run("account_start")}>
              {busy ? "Connecting…" : status === "expired" ? "Try again" : "Sign in"}
            </button>
          </>
        )}
        {signedIn && identity && <SignedIn view={view} identity={identity} />}
        {status === "unavailable" && <p>Your saved sign-in is still on this computer. Retry when jeq is reachable.</p>}
        {(signedIn || status === "unavailable") && (
          <div className="account-actions">
            <button type="button" className="primary-button account-primary" ref={primary} disabled={busy} onClick={() => run("account_state", { refresh: true })}>
              {busy ? "Connecting…" : "Retry / refresh"}
            </button>
            <button type="button" className="account-secondary" disabled={busy} onClick={() => run("account_signout")}>
              Sign out
            </button>
          </div>
        )}
      </div>
    </>
  );
}

function SignedIn({ view, identity }: { view: AccountView; identity: Identity }) {
  const avatar = avatarAddress(identity);
  const repos = view.repos ?? [];
  return (
    <>
      <div className="account-who">
        {avatar && <img className="account-avatar-large" src={avatar} alt="Account avatar" width={40} height={40} referrerPolicy="no-referrer" />}
        <div>
          <p className="account-login">{identity.login || identity.name || `Account ${identity.account}`}</p>
          {identity.name && <p className="account-soft">{identity.name}</p>}
        </div>
      </div>
      <h3 className="account-repos-head">Granted repositories</h3>
      {view.repos_error ? (
        <p>{`Repositories could not be loaded. ${view.repos_error}`}</p>
      ) : repos.length > 0 ? (
        <ul className="account-repos">
          {repos.map((r, i) => (
            <li key={i}>{`${r.owner}/${r.name}`}</li>
          ))}
        </ul>
      ) : (
        <p>No repositories granted to this account.</p>
      )}
    </>
  );
}
