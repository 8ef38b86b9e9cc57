// Everything of the report's page around the level views: header, cover,
// tabs, the main area and its loading, progress and empty states.
import { useEffect, useState, type RefObject } from "react";
import { ReportCover } from "./Cover";
import { ReportHeader } from "./Header";
import { ProgressPanel, ProgressPill } from "./Progress";
import type { ProfileState } from "./profile";
import { opensSearch } from "./search/searchIndex";
import { CommitFeed, HistoryRail, LevelView, RailPlaceholder, ReportSidebar, SearchDialog } from "./slots";
import { LevelTabs } from "./Tabs";
import "./report.css";

function Loading({ repo, at }: { repo: string; at: string | null }) {
  return <div className="r-box r-loading" data-jeq="loading">{`Loading ${repo}${at ? ` at ${at}` : ""}…`}</div>;
}

function MainArea({ state, main }: { state: ProfileState; main: RefObject<HTMLDivElement | null> }) {
  const { view, data, stage } = state;
  const style = !data && state.held ? { minHeight: `${state.held}px` } : undefined;
  let content;
  if (view.level === "L0") {
    content = (
      <div className="r-score-level">
        <ReportSidebar state={state} />
        <div className="r-score-right">
          {stage && <ProgressPanel stage={stage} />}
          {!data && !stage ? <Loading repo={view.repo} at={state.at} /> : <CommitFeed state={state} />}
        </div>
      </div>
    );
  } else if (data) {
    content = (
      <>
        <div className="r-dimmable" data-dimmed={stage ? "true" : "false"}>
          <LevelView state={state} />
        </div>
        {stage && <ProgressPill at={state.at} stage={stage} />}
      </>
    );
  } else {
    content = stage ? <ProgressPanel stage={stage} /> : <Loading repo={view.repo} at={state.at} />;
  }
  return (
    <div className="r-main" ref={main} style={style} data-jeq="main">
      {content}
    </div>
  );
}

export function ReportFrame({ state, main }: { state: ProfileState; main: RefObject<HTMLDivElement | null> }) {
  const [searching, setSearching] = useState(false);
  const { view, error } = state;

  // One listener for the page's life: the dialog opens without a dataset too,
  // and says that nothing is loaded.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!opensSearch(e, e.target as HTMLInputElement | null)) return;
      e.preventDefault();
      setSearching(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  let column;
  if (error) column = <div className="r-box r-error" data-jeq="error">{error}</div>;
  else if (view.repo !== "")
    column = (
      <>
        <ReportCover repo={view.repo} metadata={state.metadata} avatar={state.avatar} size={state.size} packages={state.data?.packages ?? null} />
        <LevelTabs repo={view.repo} avatar={state.avatar} current={view.level} select={(level) => state.go({ level })} />
        <MainArea state={state} main={main} />
      </>
    );
  else if (state.catalog)
    column = (
      <div className="r-box r-nothing" data-jeq="nothing">
        Nothing to open. This deployment lists no repository, so name one in the address — <code>/{"{owner}"}/{"{repo}"}</code>.
      </div>
    );
  const railed = view.level === "L0";
  const rail = railed && (state.railStops.length > 0 || error || state.timelineTrouble) ? <HistoryRail state={state} /> : railed ? <RailPlaceholder /> : null;
  return (
    <div className="r-page">
      <SearchDialog open={searching} onClose={() => setSearching(false)} state={state} />
      <ReportHeader catalog={state.catalog} repo={view.repo} data={state.data} go={state.go} openSearch={() => setSearching(true)} />
      <div className="r-body">
        <div className="r-column">{column}</div>
        <div className="r-side">{rail}</div>
      </div>
    </div>
  );
}
