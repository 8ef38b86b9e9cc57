// The shown level of a dataset; every choice in it navigates through go.
import type { ProfileState } from "../profile";
import { CratesView } from "./CratesView";
import { FilesView } from "./FilesView";
import { FunctionsView } from "./FunctionsView";
import { SystemView } from "./SystemView";
import { TypesView } from "./TypesView";
import "./levels.css";

function Level({ state }: { state: ProfileState }) {
  const { data, view, go } = state;
  if (!data) return null;
  switch (view.level) {
    case "L1":
      return <SystemView effects={data.effects ?? []} />;
    case "L2":
      return (
        <CratesView
          packages={data.packages ?? []}
          repository={view.repo}
          earlier={state.earlier}
          select={(id) => {
            const p = data.packages.find((x) => x.id === id);
            if (p) go({ pkg: p.name, file: null, level: "L3" });
          }}
        />
      );
    case "L3":
      return (
        <FilesView
          files={state.scopedFiles}
          scope={view.pkg}
          select={(id) => {
            const f = data.files.find((x) => x.id === id);
            if (!f) return;
            const owner = data.packages.find((p) => p.id === f.pkg);
            go({ pkg: owner?.name ?? null, file: f.path, level: "L4" });
          }}
        />
      );
    case "L4":
      return <TypesView types={state.scopedTypes} focus={view.focus} />;
    case "L5":
      return <FunctionsView functions={state.scopedFunctions} focus={view.focus} notable={data.totals?.notable ?? 0} total={data.totals?.functions ?? 0} />;
    default:
      return null;
  }
}

export function LevelView({ state }: { state: ProfileState }) {
  return (
    <div className="l-level" data-jeq="level" data-level={state.view.level}>
      <Level state={state} />
    </div>
  );
}
