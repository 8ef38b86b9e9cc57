// What the report's root hands the frame and the views it places: a module
// of its own, so that the views need not import the root that draws them.
import type { Dataset } from "./dataset";
import type { Stage } from "./run";
import type { Catalog, Release, RepoMeta, TimelineCommit } from "./sources";
import type { ReportView, ViewChange } from "./view";

export interface RailStop {
  id: string;
  label: string;
  when: string | null;
  tagged: boolean;
}

export interface ProfileState {
  catalog: Catalog | null;
  view: ReportView;
  go: (change: ViewChange) => void;
  data: Dataset | null;
  shownAt: string | null;
  at: string | null;
  timeline: TimelineCommit[];
  earlier: string[];
  releases: Release[] | null;
  releasesTrouble: string | null;
  timelineTrouble: string | null;
  viewing: number;
  stage: Stage | null;
  error: string | null;
  held: number | null;
  metadata: RepoMeta | null;
  avatar: string;
  size: { packages: number; files: number; lines: number } | null;
  scored: string[];
  railStops: RailStop[];
  contributors: string[];
  scopedFiles: Dataset["files"];
  scopedTypes: Dataset["types"];
  scopedFunctions: Dataset["functions"];
}
