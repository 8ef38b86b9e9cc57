import type { ReactNode } from "react";
import { AccountButton } from "./AccountPanel";

// The frame of the full-page screens: the rail of four bands, the grid, the
// header with the product word and the account button.
export function PageFrame({ children, footer, centred = false }: { children: ReactNode; footer?: ReactNode; centred?: boolean }) {
  return (
    <div className="page-frame">
      <div className="rail" aria-hidden="true">
        <span className="band band-green" />
        <span className="band band-red" />
        <span className="band band-yellow" />
        <span className="band band-brown" />
      </div>
      <div className="grid" aria-hidden="true" />
      <header className="frame-head">
        <span className="product">jeq</span>
        <span className="account-slot">
          <AccountButton />
        </span>
      </header>
      <main className={centred ? "frame-body frame-centred" : "frame-body frame-indented"}>{children}</main>
      {footer && <footer className="frame-foot">{footer}</footer>}
    </div>
  );
}
