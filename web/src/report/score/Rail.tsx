// The history rail: every commit as an in-page link, the one being read
// marked as the reader scrolls.
import { useEffect, useState } from "react";
import type { ProfileState } from "../profile";
import { activeStop, dayMonth } from "./feed";
import "./score.css";

export function HistoryRail({ state }: { state: ProfileState }) {
  const stops = state.railStops;
  const [active, setActive] = useState(0);

  useEffect(() => {
    const measure = () => {
      const doc = document.documentElement;
      const atEnd = window.innerHeight + window.scrollY >= doc.scrollHeight - 4;
      const tops = stops.map((s) => document.getElementById(s.id)?.getBoundingClientRect().top ?? null);
      setActive(activeStop(tops, atEnd));
    };
    measure();
    window.addEventListener("scroll", measure, { passive: true });
    return () => window.removeEventListener("scroll", measure);
  }, [stops]);

  if (stops.length === 0) return null;
  return (
    <nav className="r-rail" data-jeq="rail" aria-label="History">
      <h2 className="r-rail-head">History</h2>
      <ol className="r-rail-list">
        {stops.map((s, i) => (
          <li key={s.id}>
            <a href={`#${s.id}`} className="r-stop" data-tagged={s.tagged ? "true" : "false"} aria-current={i === active ? "location" : undefined}>
              <span className="r-stop-label">{s.tagged ? `▸ ${s.label}` : s.label}</span>
              {s.when && <span className="r-stop-date">{dayMonth(s.when)}</span>}
            </a>
          </li>
        ))}
      </ol>
    </nav>
  );
}
