// The score level's middle column: the history by release, each commit with
// its score changes, and under the newest era the rules that cost the most.
import { useMemo } from "react";
import type { ProfileState } from "../profile";
import { RuleCard } from "../rules/RuleCard";
import type { RuleSettings } from "../rules/quote";
import type { TimelineCommit } from "../sources";
import { chips, dayMonth, eras, firingRules, when, type EraEntry } from "./feed";
import { HistoryPlaceholder } from "./Placeholders";
import "./score.css";

function Chips({ commit }: { commit: TimelineCommit }) {
  const list = chips(commit.delta, commit.scores);
  if (list.length === 0) return null;
  return (
    <div className="r-chips">
      {list.map((c) => (
        <span key={c.key} className="r-change" data-key={c.key} data-up={c.up ? "true" : "false"}>
          {`${c.label} `}
          <b>{c.value}</b>
          {c.score !== null && ` → ${c.score}`}
        </span>
      ))}
    </div>
  );
}

function Card({ entry, repo, avatar, shownAt, scored, go }: { entry: EraEntry; repo: string; avatar: string; shownAt: string | null; scored: boolean; go: ProfileState["go"] }) {
  const { commit, release } = entry;
  const current = commit.short === shownAt;
  const read = (text: string) => (
    <button type="button" className="r-read" onClick={() => go({ ref: commit.short })}>
      {text}
    </button>
  );
  if (release)
    return (
      <article className="r-card" id={`at-${commit.short}`} data-jeq="release" data-current={current ? "true" : undefined}>
        <img className="r-card-disc" src={avatar} alt="" width={32} height={32} />
        <div className="r-card-body">
          <h3 className="r-card-title">
            <b>{repo}</b>
            {" released "}
            <b className="r-tag">{release.tag}</b>
          </h3>
          <p className="r-card-when">
            {when(commit.date)}
            <span className="r-chip">release</span>
          </p>
          {commit.subject && <p className="r-card-subject">{commit.subject}</p>}
          <Chips commit={commit} />
          {!current && read(`Read the repository at ${commit.short} →`)}
        </div>
      </article>
    );
  return (
    <article className="r-card" id={`at-${commit.short}`} data-jeq="commit" data-scored={scored ? "true" : "false"} data-current={current ? "true" : undefined}>
      <span className="r-card-disc r-card-mark" aria-hidden="true">
        {scored ? "◉" : "○"}
      </span>
      <div className="r-card-body">
        <h3 className="r-card-title">{commit.subject || "No message"}</h3>
        <p className="r-card-when">
          {`${commit.author} · ${when(commit.date)} · ${commit.short}`}
          {!scored && <span className="r-chip">not scored</span>}
        </p>
        <Chips commit={commit} />
        {scored && !current && read("Read the repository here →")}
      </div>
    </article>
  );
}

export function CommitFeed({ state }: { state: ProfileState }) {
  const { timeline, releases, data, shownAt, go } = state;
  const repo = state.view.repo;
  const waiting = !state.stage && !state.error && !state.timelineTrouble;
  const list = useMemo(() => eras(timeline, releases), [timeline, releases]);
  const firing = useMemo(() => firingRules(data?.score?.rules), [data]);
  const scored = useMemo(() => new Set(state.scored), [state.scored]);
  const settings = ((data?.score?.config as { rules?: Record<string, RuleSettings> } | undefined)?.rules ?? {}) as Record<string, RuleSettings>;
  const commit = shownAt !== null ? (timeline.find((c) => c.short === shownAt)?.sha ?? shownAt) : null;

  if (list.length === 0)
    return (
      <div className="r-feed" data-jeq="feed">
        {waiting ? <HistoryPlaceholder /> : <p className="r-box r-feed-empty">Nothing to show yet — this repository has no history here.</p>}
      </div>
    );
  const firstDate = dayMonth(list[0].date);
  return (
    <div className="r-feed" data-jeq="feed">
      {list.map((era, i) => (
        <section key={era.id} id={era.id} className="r-era" data-jeq="era">
          <h2 className="r-era-head">
            <span className="r-era-label">{era.label}</span>
            {i > 0 && dayMonth(era.date) && <span className="r-era-date">{` · ${dayMonth(era.date)}`}</span>}
          </h2>
          {era.entries.map((e) => (
            <Card key={e.commit.sha || e.commit.short} entry={e} repo={repo} avatar={state.avatar} shownAt={shownAt} scored={scored.has(e.commit.short)} go={go} />
          ))}
          {i === 0 &&
            firing.map((rule) => (
              <div key={`${shownAt}-${rule.rule}`} className="r-firing" data-jeq="firing">
                <p className="r-firing-line">
                  <span className="r-firing-word">firing</span>
                  {shownAt && ` at ${shownAt}`}
                  {` · ${firstDate}`}
                </p>
                <RuleCard rule={rule} settings={settings[rule.rule] ?? null} repository={repo} commit={commit} />
              </div>
            ))}
        </section>
      ))}
    </div>
  );
}
