import type { Agent } from "../records";

export interface ConfiguredAgent {
  command: string;
  label: string;
}

// Each configured command under the label of the detected agent with that
// command, or under the command itself.
export function labelled(configured: string[], detected: Agent[]): ConfiguredAgent[] {
  return configured.map((command) => ({
    command,
    label: detected.find((a) => a.command === command)?.label ?? command,
  }));
}
