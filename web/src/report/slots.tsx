// Places of the report whose full views come later: each already takes the
// inputs the root hands it, so the frame's wiring is the final one.
import type { ProfileState } from "./RepositoryProfile";

export function ReportSidebar({ state }: { state: ProfileState }) {
  const scores = (state.data?.score?.scores ?? {}) as Record<string, number>;
  return (
    <aside className="r-slot r-sidebar" data-jeq="sidebar">
      {Object.entries(scores).map(([category, value]) => (
        <p key={category} className="r-slot-line" data-category={category}>
          {`${category} ${Math.round(value)}`}
        </p>
      ))}
    </aside>
  );
}

export function CommitFeed({ state }: { state: ProfileState }) {
  return (
    <ol className="r-slot r-feed" data-jeq="feed">
      {state.timeline.map((c) => (
        <li key={c.sha}>
          <button type="button" className="r-feed-commit" aria-current={c.short === state.shownAt ? "true" : undefined} onClick={() => state.go({ ref: c.short })}>
            <code>{c.short}</code> {c.subject}
          </button>
        </li>
      ))}
    </ol>
  );
}

export function HistoryRail({ state }: { state: ProfileState }) {
  return (
    <ol className="r-slot r-rail" data-jeq="rail">
      {state.railStops.map((s) => (
        <li key={s.id} id={s.id} data-tagged={s.tagged}>
          {s.label}
        </li>
      ))}
    </ol>
  );
}

export function RailPlaceholder() {
  return <div className="r-slot r-rail" data-jeq="rail-placeholder" />;
}

export function LevelView({ state }: { state: ProfileState }) {
  return (
    <div className="r-slot r-level" data-jeq="level" data-level={state.view.level}>
      <p className="r-slot-line">{`${state.scopedFiles.length} files · ${state.scopedTypes.length} types · ${state.scopedFunctions.length} functions`}</p>
    </div>
  );
}

export { SearchDialog } from "./search/SearchPalette";
