// Every page command with the keys of its argument object and the type of its
// answer. The names must stay those of the native command table.
import type {
  AccountView, Agent, Configured, Editor, InForce, Moved, Project, ReadFile, Recent, Rules,
  Score, Scores, Serving, Settings, Tracking, Tree, Usage,
} from "./records";

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface OutputChannel {
  onmessage: (message: unknown) => void;
}

type None = Record<string, never>;

export interface Commands {
  is_repo: { args: { path: string }; answer: boolean };
  settings: { args: None; answer: Settings };
  save_settings: { args: { settings: Settings }; answer: null };
  config_home: { args: None; answer: string | null };
  recent_projects: { args: None; answer: Recent[] };
  remember_project: { args: { path: string }; answer: Recent[] };
  remember_score: { args: { path: string; scores: Scores }; answer: Recent[] };
  forget_project: { args: { path: string }; answer: Recent[] };
  project_settings: { args: { path: string }; answer: Project };
  save_project_settings: { args: { project: Project }; answer: null };
  global_rules: { args: None; answer: Json };
  save_global_rules: { args: { rules: Json }; answer: null };
  rules_tracking: { args: { path: string }; answer: Tracking };
  set_rules_tracked: { args: { path: string; tracked: boolean }; answer: Tracking };
  defer_rules_tracking: { args: { path: string }; answer: null };
  create_project_rules: { args: { path: string }; answer: Rules };
  repo_rules: { args: { path: string }; answer: Rules };
  scan_tree: { args: { path: string; fresh?: boolean | null }; answer: Tree };
  read_file: { args: { root: string; path: string }; answer: ReadFile };
  watch_tree: { args: { path: string }; answer: null };
  unwatch_tree: { args: None; answer: null };
  rules_in_force: { args: { path: string }; answer: InForce[] };
  set_rule: {
    args: { path: string; rule: string; field: string; value: Json; why?: string | null };
    answer: Moved | null;
  };
  editor_settings: { args: { path: string }; answer: Editor };
  score_tree: { args: { path: string; id: string }; answer: Score };
  mcp_state: { args: None; answer: Serving };
  local_agents: { args: None; answer: Agent[] };
  configure_mcp: { args: { commands: string[] }; answer: Configured[] };
  term_open: {
    args: { id: string; path: string; rows: number; cols: number; output: OutputChannel };
    answer: null;
  };
  term_write: { args: { id: string; bytes: number[] }; answer: null };
  term_ack: { args: { id: string; bytes: number }; answer: null };
  term_resize: { args: { id: string; rows: number; cols: number }; answer: null };
  term_close: { args: { id: string }; answer: null };
  term_usage: { args: { id: string }; answer: Usage | null };
  account_state: { args: { refresh?: boolean | null }; answer: AccountView };
  account_poll: { args: None; answer: AccountView };
  account_start: { args: None; answer: AccountView };
  account_cancel: { args: None; answer: AccountView };
  account_open_browser: { args: None; answer: null };
  account_signout: { args: None; answer: AccountView };
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]["args"];
export type AnswerOf<K extends CommandName> = Commands[K]["answer"];

// The names at run time; `satisfies` keeps the list and the interface equal.
const names = {
  is_repo: 1, settings: 1, save_settings: 1, config_home: 1, recent_projects: 1,
  remember_project: 1, remember_score: 1, forget_project: 1, project_settings: 1,
  save_project_settings: 1, global_rules: 1, save_global_rules: 1, rules_tracking: 1,
  set_rules_tracked: 1, defer_rules_tracking: 1, create_project_rules: 1, repo_rules: 1,
  scan_tree: 1, read_file: 1, watch_tree: 1, unwatch_tree: 1, rules_in_force: 1, set_rule: 1,
  editor_settings: 1, score_tree: 1, mcp_state: 1, local_agents: 1, configure_mcp: 1,
  term_open: 1, term_write: 1, term_ack: 1, term_resize: 1, term_close: 1, term_usage: 1,
  account_state: 1, account_poll: 1, account_start: 1, account_cancel: 1,
  account_open_browser: 1, account_signout: 1,
} satisfies Record<CommandName, 1>;

export const COMMAND_NAMES = Object.keys(names) as CommandName[];
