// The report's search dialog: a field over a ranked list of the dataset's
// crates, files, types and functions, run from the keyboard.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { Dataset } from "../dataset";
import type { ProfileState } from "../profile";
import type { ViewChange } from "../view";
import { buildIndex, footerCounts, functionsHint, rankHits, type Hit, type SearchIndex } from "./searchIndex";
import "./search.css";

const NAME = "Search this repository";

interface Props {
  dataset: Dataset | null;
  open: boolean;
  close: () => void;
  go: (change: ViewChange) => void;
}

// The index outlives the dialog: it is built again only for another dataset.
export function SearchPalette({ dataset, open, close, go }: Props) {
  const index = useMemo(() => (dataset ? buildIndex(dataset) : null), [dataset]);
  if (!open) return null;
  return <Dialog index={index} close={close} go={go} />;
}

// The frame's place for it.
export function SearchDialog({ open, onClose, state }: { open: boolean; onClose: () => void; state: ProfileState }) {
  return <SearchPalette dataset={state.data} open={open} close={onClose} go={state.go} />;
}

function Dialog({ index, close, go }: { index: SearchIndex | null; close: () => void; go: (change: ViewChange) => void }) {
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const hits = useMemo(() => (index ? rankHits(index, query) : []), [index, query]);
  // New hits start again at the first.
  const [ranked, setRanked] = useState(hits);
  if (ranked !== hits) {
    setRanked(hits);
    setActive(0);
  }
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const frame = requestAnimationFrame(() => field.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);

  // The least scrolling that shows the whole active row.
  useLayoutEffect(() => {
    const box = list.current;
    const row = box?.querySelector<HTMLElement>(`#hit-${active}`);
    if (!box || !row) return;
    const b = box.getBoundingClientRect();
    const r = row.getBoundingClientRect();
    if (r.top < b.top) box.scrollTop -= b.top - r.top;
    else if (r.bottom > b.bottom) box.scrollTop += Math.min(r.bottom - b.bottom, r.top - b.top);
  }, [active, hits]);

  const openHit = (hit: Hit) => {
    close();
    go(hit.entry.go);
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const n = hits.length;
    const back = e.key === "ArrowUp" || (e.key === "Tab" && e.shiftKey);
    const forth = e.key === "ArrowDown" || (e.key === "Tab" && !e.shiftKey);
    if (e.key === "Escape") close();
    else if (e.key === "Enter") {
      if (hits[active]) openHit(hits[active]);
    } else if (forth) setActive(n ? (active + 1) % n : 0);
    else if (back) setActive(n ? (active - 1 + n) % n : 0);
    else return;
    e.preventDefault();
  };

  // A press on the panel keeps the field's focus, so the keys go on working.
  const keepFocus = (e: MouseEvent) => {
    if (e.target !== field.current) e.preventDefault();
  };

  let said = null;
  if (!index) said = <p className="r-find-say">Nothing is loaded yet.</p>;
  else if (hits.length === 0)
    said = (
      <p className="r-find-say">
        Nothing matches <b>{query}</b>.{functionsHint(index)}
      </p>
    );
  else if (query === "") said = <p className="r-find-head">Largest crates, most-used types</p>;

  return (
    <div className="r-find-layer" data-jeq="search" onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div className="r-find" role="dialog" aria-modal="true" aria-label={NAME} onMouseDown={keepFocus}>
        <div className="r-find-row">
          <svg className="r-find-glass" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
            <circle cx="7" cy="7" r="5" fill="none" stroke="currentColor" strokeWidth="1.6" />
            <path d="M11 11l3.5 3.5" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
          </svg>
          <input
            ref={field}
            className="r-find-field"
            role="combobox"
            aria-label={NAME}
            aria-expanded="true"
            aria-autocomplete="list"
            aria-controls="jeq-hits"
            aria-activedescendant={hits.length > 0 ? `hit-${active}` : undefined}
            placeholder={index ? "crate, file, type, function…" : "nothing loaded yet"}
            spellCheck={false}
            autoComplete="off"
            autoCapitalize="off"
            autoCorrect="off"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onKey}
          />
          <button type="button" className="r-find-close" aria-label="Close" onClick={close}>
            esc
          </button>
        </div>
        <div className="r-find-list" ref={list}>
          {said}
          <ul id="jeq-hits" role="listbox" aria-label={NAME}>
            {hits.map((hit, i) => (
              <li
                key={hit.index}
                id={`hit-${i}`}
                role="option"
                aria-selected={i === active}
                className="r-hit"
                data-kind={hit.entry.kind}
                onMouseMove={() => {
                  if (i !== active) setActive(i);
                }}
                onClick={() => openHit(hit)}
              >
                <span className="r-hit-kind" data-jeq="hit-kind">
                  {hit.entry.kind}
                </span>
                <span className="r-hit-name" data-jeq="hit-name">
                  {hit.entry.name}
                </span>
                <span className="r-hit-where">
                  <bdi>{hit.entry.where}</bdi>
                </span>
                <span className="r-hit-note">{hit.entry.note}</span>
              </li>
            ))}
          </ul>
        </div>
        <footer className="r-find-foot">
          <span className="r-find-keys">
            <kbd>↑</kbd>
            <kbd>↓</kbd>
            {" move · "}
            <kbd>↵</kbd>
            {" open · "}
            <kbd>esc</kbd>
            {" close"}
          </span>
          {index && <span data-jeq="counts">{footerCounts(index).join(" · ")}</span>}
        </footer>
      </div>
    </div>
  );
}
