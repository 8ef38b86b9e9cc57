// The crates of the shown dataset as a graph, with what is new since the
// newest earlier commit that the store has a dataset for.
import { useEffect, useMemo, useState } from "react";
import type { DatasetPackage } from "../dataset";
import { storeDataset } from "../sources";
import { Graph } from "./Graph";
import { crateEdges, crateNodes, freshIds } from "./model";

const ASKED = 4;

export interface CrateGraphProps {
  packages: DatasetPackage[];
  repository: string;
  earlier: string[];
  select: (id: string) => void;
}

export default function CrateGraph({ packages, repository, earlier, select }: CrateGraphProps) {
  // The commits asked, as one text so that an equal list asks nothing again.
  const asked = repository === "" ? "" : JSON.stringify([repository, ...earlier.slice(0, ASKED)]);
  const [found, setFound] = useState<{ asked: string; commit: string; packages: DatasetPackage[] } | null>(null);

  useEffect(() => {
    if (asked === "") return;
    const [repo, ...commits] = JSON.parse(asked) as string[];
    let live = true;
    (async () => {
      for (const commit of commits) {
        let doc = null;
        try {
          doc = await storeDataset(repo, commit);
        } catch {
          doc = null;
        }
        if (!live) return;
        if (doc && Array.isArray(doc.packages)) {
          setFound({ asked, commit, packages: doc.packages });
          return;
        }
      }
    })();
    return () => {
      live = false;
    };
  }, [asked]);

  const before = found !== null && found.asked === asked ? found : null;
  const nodes = useMemo(() => crateNodes(packages), [packages]);
  const edges = useMemo(() => crateEdges(packages), [packages]);
  const earlierPackages = before?.packages ?? null;
  const fresh = useMemo(() => (earlierPackages ? freshIds(packages, earlierPackages) : null), [packages, earlierPackages]);
  return <Graph nodes={nodes} edges={edges} fresh={fresh} since={before?.commit ?? null} empty="No crates to draw." select={select} />;
}
