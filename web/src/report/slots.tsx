// Places of the report whose full views come later: each already takes the
// inputs the root hands it, so the frame's wiring is the final one.
import type { ProfileState } from "./RepositoryProfile";

export { ReportSidebar } from "./score/Sidebar";
export { CommitFeed } from "./score/Feed";
export { HistoryRail } from "./score/Rail";
export { RailPlaceholder } from "./score/Placeholders";
export { LevelView } from "./levels/LevelView";

export function SearchDialog({ open, onClose }: { open: boolean; onClose: () => void; state: ProfileState }) {
  return (
    <dialog className="r-search-dialog" open={open} data-jeq="search" onClose={onClose}>
      <button type="button" onClick={onClose}>
        close
      </button>
    </dialog>
  );
}
