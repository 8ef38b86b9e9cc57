// The sticky bar of level tabs. Whether it is parked under the header, and
// how far the avatar has slid under it, is written straight to the DOM on
// every scroll: the report does not re-render for it.
import { useEffect, useRef } from "react";
import { LEVELS, type Level } from "./view";

export function LevelTabs({ repo, avatar, current, select }: { repo: string; avatar: string; current: Level; select: (level: Level) => void }) {
  const bar = useRef<HTMLElement>(null);
  const name = useRef<HTMLSpanElement>(null);
  const first = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const el = bar.current;
    if (!el) return;
    const park = () => {
      const face = document.querySelector<HTMLElement>('[data-jeq="face"]');
      const top = el.getBoundingClientRect().top;
      const sticky = parseFloat(getComputedStyle(el).top);
      const head = document.querySelector(".r-head")?.getBoundingClientRect().height ?? 0;
      const offset = Number.isFinite(sticky) ? sticky : head;
      const parked = top <= offset + 1;
      const faceBottom = face ? face.getBoundingClientRect().bottom : -Infinity;
      const compact = parked && faceBottom <= top + 6;
      el.dataset.parked = String(parked);
      el.dataset.compact = String(compact);
      if (face) {
        const height = el.getBoundingClientRect().height || 1;
        face.style.opacity = parked ? String(Math.min(1, Math.max(0, (faceBottom - top) / height))) : "1";
      }
    };
    const room = () => {
      const label = name.current;
      const tab = first.current;
      if (!label || !tab) return;
      label.style.display = "";
      const space = tab.getBoundingClientRect().left - label.getBoundingClientRect().left - 16;
      if (space < 44) label.style.display = "none";
      else label.style.maxWidth = `${Math.min(space, 220)}px`;
    };
    const all = () => {
      park();
      room();
    };
    all();
    let live = true;
    void document.fonts?.ready.then(() => live && all());
    window.addEventListener("scroll", park, { passive: true });
    window.addEventListener("resize", all, { passive: true });
    return () => {
      live = false;
      window.removeEventListener("scroll", park);
      window.removeEventListener("resize", all);
    };
  }, []);

  return (
    <nav className="r-tabs" ref={bar} data-jeq="tabs" data-parked="false" data-compact="false">
      <span className="r-tabs-label" aria-hidden="true">
        <img src={avatar} alt="" width={28} height={28} />
        <span className="r-tabs-name" ref={name}>
          {repo}
        </span>
      </span>
      <div className="r-tabs-row">
        {LEVELS.map(({ level, label }, i) => (
          <button
            key={level}
            type="button"
            ref={i === 0 ? first : undefined}
            className="r-tab"
            data-level={level}
            aria-current={level === current ? "page" : undefined}
            onClick={() => select(level)}
          >
            <span className="r-tab-id">{level}</span>
            {label}
          </button>
        ))}
      </div>
    </nav>
  );
}
