import type { ReactNode } from "react";

export function LevelHead({ title, intro, children }: { title: string; intro: string; children?: ReactNode }) {
  return (
    <header className="l-head">
      <div className="l-head-row">
        <h2 className="l-title">{title}</h2>
        {children}
      </div>
      <p className="l-intro">{intro}</p>
    </header>
  );
}
