// The views the frame places, each from its own folder.
export { ReportSidebar } from "./score/Sidebar";
export { CommitFeed } from "./score/Feed";
export { HistoryRail } from "./score/Rail";
export { RailPlaceholder } from "./score/Placeholders";
export { LevelView } from "./levels/LevelView";
export { SearchDialog } from "./search/SearchPalette";
