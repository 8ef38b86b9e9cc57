// The report's root: it owns the view and the address, loads the catalog and
// the repository's records, chooses the commit and obtains its Dataset.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Dataset } from "./dataset";
import { GITHUB_WEB, segments } from "./endpoints";
import { ReportFrame } from "./Frame";
import { failureText, installHost, type Host } from "./host";
import type { ProfileState } from "./profile";
import { withViewTransition } from "./navigation";
import { safeAddress } from "./repoField";
import { runAnalysis, type Stage } from "./run";
import {
  cachedDataset,
  githubTimeline,
  keepDataset,
  latestCommits,
  loadCatalog,
  readDatasetEarly,
  repoMeta,
  repoReleases,
  setCatalogStore,
  storeDataset,
  storeJson,
  type Catalog,
  type Release,
  type RepoMeta,
  type Timeline,
  type TimelineCommit,
} from "./sources";
import { applyChange, emptyView, formatView, movesPlace, parseView, sameView, type ReportView, type ViewChange } from "./view";

type Tagged<T> = { repo: string } & T;

const dateOf = (c: { date?: unknown }) => (typeof c.date === "string" ? c.date : "");

const asTimeline = (doc: unknown): Timeline | null =>
  typeof doc === "object" && doc !== null && Array.isArray((doc as Timeline).commits) ? (doc as Timeline) : null;

// What the first draw of a cached dataset waits on, begun while the page
// starts: the cache read of the commit the address names, and the browser's
// number formatting (its first use loads locale data, slow on a busy machine),
// when the main thread is idle.
function startEarly(): void {
  const first = parseView(window.location.pathname, window.location.hash, "");
  if (first.repo !== "" && first.ref !== null) readDatasetEarly(first.repo, first.ref);
  const warm = () => void (0).toLocaleString();
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(warm);
  else setTimeout(warm, 0);
}

export function RepositoryProfile({ host }: { host: () => Host }) {
  const installed = useRef<Host | null>(null);
  if (installed.current == null) {
    installed.current = installHost(host());
    startEarly();
  }
  const [catalog, setCatalog] = useState<Catalog | null>(null);
  // The store's bases are known once the catalog is: the chain waits for it
  // there, and only there, so a cached dataset is drawn without it.
  const [catalogGate] = useState(() => {
    let open = () => {};
    const loaded = new Promise<void>((resolve) => (open = resolve));
    return { loaded, open };
  });
  const [view, setViewState] = useState<ReportView>(() => emptyView(""));
  const viewRef = useRef(view);
  const putView = useCallback((next: ReportView) => {
    viewRef.current = next;
    setViewState(next);
  }, []);
  const [timelineRec, setTimelineRec] = useState<Tagged<{ timeline: Timeline }> | null>(null);
  const [releasesRec, setReleasesRec] = useState<Tagged<{ list: Release[]; trouble: string | null }> | null>(null);
  const [latestRec, setLatestRec] = useState<Tagged<{ commits: TimelineCommit[] }> | null>(null);
  const [metaRec, setMetaRec] = useState<Tagged<{ meta: RepoMeta }> | null>(null);
  const [shown, setShown] = useState<Tagged<{ data: Dataset; at: string }> | null>(null);
  const [stage, setStage] = useState<Stage | null>(null);
  const [errorRec, setErrorRec] = useState<Tagged<{ text: string }> | null>(null);
  const [troubleRec, setTroubleRec] = useState<Tagged<{ text: string }> | null>(null);
  const [held, setHeld] = useState<number | null>(null);
  const main = useRef<HTMLDivElement>(null);
  const repo = view.repo;

  // First show: the address, the catalog, the history.
  useEffect(() => {
    const first = parseView(window.location.pathname, window.location.hash, "");
    if (first.repo !== "") {
      if (!sameView(first, viewRef.current)) putView(first);
      window.history.replaceState(first, "", formatView(first));
    }
    let live = true;
    void loadCatalog().then((c) => {
      if (!live) return;
      setCatalogStore(c.store);
      catalogGate.open();
      setCatalog(c);
      if (viewRef.current.repo === "" && c.default) {
        const v = emptyView(c.default);
        putView(v);
        window.history.replaceState(v, "", formatView(v));
      }
    });
    const onPop = () => putView(parseView(window.location.pathname, window.location.hash, viewRef.current.repo));
    window.addEventListener("popstate", onPop);
    return () => {
      live = false;
      window.removeEventListener("popstate", onPop);
    };
  }, [putView, catalogGate]);

  const go = useCallback(
    (change: ViewChange) => {
      if (sameView(viewRef.current, applyChange(viewRef.current, change))) return;
      withViewTransition(() => {
        const current = viewRef.current;
        const next = applyChange(current, change);
        if (sameView(current, next)) return;
        window.history.pushState(next, "", formatView(next));
        putView(next);
        if (movesPlace(current, next)) window.scrollTo(0, 0);
      });
    },
    [putView],
  );

  const catalogLoaded = catalog !== null;

  // Another repository: what was shown of the last one goes at once, the
  // main area keeping its height until the new one's dataset is shown.
  useEffect(() => {
    if (repo === "") return;
    const height = main.current?.offsetHeight;
    setHeld(height ? height : null);
    setTimelineRec(null);
    setReleasesRec(null);
    setShown(null);
    setErrorRec(null);
    setTroubleRec(null);
  }, [repo]);

  // Repository loading: the timeline and the releases.
  useEffect(() => {
    if (!catalogLoaded || repo === "") return;
    let live = true;
    const named = viewRef.current.ref !== null;
    (async () => {
      try {
        const timeline = asTimeline(await storeJson(`${segments(repo)}/index.json`)) ?? (await githubTimeline(repo));
        if (live) setTimelineRec({ repo, timeline });
      } catch (e) {
        if (!live) return;
        if (named) setTroubleRec({ repo, text: failureText(e) });
        else setErrorRec({ repo, text: failureText(e) });
      }
    })();
    repoReleases(repo, 20).then(
      (list) => live && setReleasesRec({ repo, list, trouble: null }),
      (e) => live && setReleasesRec({ repo, list: [], trouble: failureText(e) }),
    );
    return () => {
      live = false;
    };
  }, [repo, catalogLoaded]);

  // Metadata does not wait for the catalog.
  useEffect(() => {
    if (repo === "") return;
    let live = true;
    repoMeta(repo).then(
      (meta) => live && setMetaRec({ repo, meta }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [repo]);

  const stored = useMemo(
    () => (timelineRec?.repo === repo ? [...timelineRec.timeline.commits].reverse() : []),
    [timelineRec, repo],
  );

  // A short stored history is shown inside GitHub's newest commits.
  useEffect(() => {
    if (repo === "" || stored.length < 1 || stored.length > 19) return;
    let live = true;
    latestCommits(repo, 20).then(
      (list) => live && setLatestRec({ repo, commits: list.map((c) => ({ ...c, lines: 0, scores: {}, delta: {} })) }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [repo, stored.length]);

  const timeline = useMemo(() => {
    if (latestRec?.repo !== repo) return stored;
    const byShort = new Map(stored.map((c) => [c.short, c]));
    return latestRec.commits.map((c) => byShort.get(c.short) ?? c);
  }, [latestRec, stored, repo]);

  const releases = releasesRec?.repo === repo ? releasesRec.list : null;
  const releasesTrouble = releasesRec?.repo === repo ? releasesRec.trouble : null;
  // undefined while the releases load, null when they name no commit.
  const releaseCommit: string | null | undefined =
    releasesRec?.repo !== repo ? undefined : releasesRec.trouble !== null ? null : (releasesRec.list.find((r) => r.sha)?.sha?.slice(0, 8) ?? null);
  const at: string | null = view.ref ?? (releaseCommit === undefined ? null : (releaseCommit ?? timeline[0]?.short ?? null));

  // The chosen commit is written into the address without a new entry.
  useEffect(() => {
    if (at === null || at === viewRef.current.ref || viewRef.current.repo !== repo) return;
    const next = { ...viewRef.current, ref: at };
    putView(next);
    window.history.replaceState(next, "", formatView(next));
  }, [at, repo, putView]);

  const data = shown?.repo === repo ? shown.data : null;
  const shownAt = shown?.repo === repo ? shown.at : null;

  // The Dataset chain: the cache, the store, else an analysis in the page.
  useEffect(() => {
    // The progress shown always belongs to the chain that runs now.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setStage(null);
    if (repo === "" || at === null || (shownAt === at && data !== null)) return;
    let live = true;
    const show = (dataset: Dataset) =>
      withViewTransition(() => {
        setShown({ repo, data: dataset, at });
        setHeld(null);
      });
    (async () => {
      try {
        const cached = await cachedDataset(repo, at);
        if (!live) return;
        if (cached) return show(cached);
        await catalogGate.loaded;
        if (!live) return;
        const fromStore = await storeDataset(repo, at);
        if (fromStore) {
          keepDataset(repo, at, fromStore);
          if (live) show(fromStore);
          return;
        }
        if (!live) return;
        const sha = timeline.find((c) => c.short === at)?.sha ?? at;
        try {
          const { cold } = host();
          if (cold) void Promise.resolve(cold(repo, sha)).catch(() => {});
        } catch {
          // Told only; its failure is not the report's.
        }
        let dataset: Dataset;
        try {
          dataset = await runAnalysis(repo, sha, (s) => live && setStage(s));
        } finally {
          if (live) setStage(null);
        }
        if (live) show(dataset);
      } catch (e) {
        if (live) setErrorRec({ repo, text: failureText(e) });
      }
    })();
    return () => {
      live = false;
    };
  }, [catalogGate, repo, at, timeline, shownAt, data, host]);

  const metadata = metaRec?.repo === repo ? metaRec.meta : null;
  const error = errorRec?.repo === repo ? errorRec.text : null;
  const timelineTrouble = troubleRec?.repo === repo ? troubleRec.text : null;

  const derived = useMemo(() => {
    const owner = repo.split("/")[0] ?? "";
    const avatar = safeAddress(metadata?.avatar) ?? `${GITHUB_WEB}/${segments(owner)}.png`;
    const size = data ? { packages: data.packages.length, files: data.files.length, lines: data.totals?.lines ?? 0 } : null;
    const storedShown = stored.find((c) => c.short === shownAt);
    const earlier = stored
      .filter((c) => c.short !== shownAt && (storedShown === undefined || dateOf(c) < dateOf(storedShown)))
      .map((c) => c.short);
    const tags = new Map<string, string>();
    for (const r of releases ?? []) if (r.sha) tags.set(r.sha.slice(0, 8), r.tag);
    const railStops = timeline.map((c, i) => ({
      id: `at-${c.short}`,
      label: tags.get(c.short) ?? c.short,
      when: i === 0 || dateOf(c).slice(0, 10) !== dateOf(timeline[i - 1]).slice(0, 10) ? dateOf(c) : null,
      tagged: tags.has(c.short),
    }));
    const contributors = [...new Set(timeline.map((c) => c.author).filter((a) => a))];
    const scored = timeline.filter((c) => Object.keys(c.scores ?? {}).length > 0).map((c) => c.short);
    const pkg = data?.packages.find((p) => p.name === view.pkg);
    const scopedFiles = !data ? [] : pkg ? data.files.filter((f) => f.pkg === pkg.id) : data.files;
    const scope = <T extends { file: string | null; pkg: string | null }>(list: T[]) =>
      view.file ? list.filter((x) => x.file === view.file) : pkg ? list.filter((x) => x.pkg === view.pkg) : list;
    return {
      avatar,
      size,
      earlier,
      railStops,
      contributors,
      scored,
      scopedFiles,
      scopedTypes: data ? scope(data.types) : [],
      scopedFunctions: data ? scope(data.functions) : [],
    };
  }, [repo, metadata, data, timeline, stored, shownAt, releases, view.pkg, view.file]);

  const state: ProfileState = {
    catalog,
    view,
    go,
    data,
    shownAt,
    at,
    timeline,
    releases,
    releasesTrouble,
    timelineTrouble,
    viewing: shownAt === null ? -1 : timeline.findIndex((c) => c.short === shownAt),
    stage,
    error,
    held,
    metadata,
    ...derived,
  };
  return <ReportFrame state={state} main={main} />;
}
