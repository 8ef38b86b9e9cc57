// Reading a repository out of what a reader types or pastes: owner/name, a
// GitHub address with or without its scheme, or an SSH remote.
import { GITHUB_WEB } from "./endpoints";

const GITHUB_HOST = new URL(GITHUB_WEB).host;
const PIECE = /^[A-Za-z0-9_.-]+$/;

export function readRepository(typed: string): string | null {
  let t = typed.trim();
  if (t === "") return null;
  const ssh = `git@${GITHUB_HOST}:`;
  if (t.startsWith(ssh)) t = t.slice(ssh.length);
  t = t.replace(/^[a-z]+:\/\/[^/]*\//, "");
  // The website's host typed without a scheme.
  if (t.toLowerCase().startsWith(`${GITHUB_HOST}/`)) t = t.slice(GITHUB_HOST.length + 1);
  t = t.replace(/\.git$/, "").replace(/^\/+|\/+$/g, "");
  const pieces = t.split("/").filter((p) => p !== "");
  if (pieces.length < 2) return null;
  const [owner, name] = pieces;
  return PIECE.test(owner) && PIECE.test(name) ? `${owner}/${name}` : null;
}

// An address taken from data is used only when it is https; a brand may also
// link a path of this origin.
export function safeAddress(address: string | null | undefined, allowPath = false): string | null {
  if (typeof address !== "string" || address === "") return null;
  if (allowPath && address.startsWith("/") && !address.startsWith("//") && !address.startsWith("/\\")) return address;
  try {
    return new URL(address).protocol === "https:" ? address : null;
  } catch {
    return null;
  }
}
