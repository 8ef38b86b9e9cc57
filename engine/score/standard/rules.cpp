/*
 * Supplies the standard that every Config starts from, and the text shown for an Origin.
 * defaults() sends each rule through define, which fills in what they have in common, and then
 * sets the few exceptions by id. The ids are more than labels: config files name rules by them,
 * and variable names are derived from them, so renaming one orphans existing settings. The numbers
 * are starting points that a file or variable may replace, and the merged result is validated
 * later, outside this code.
 */
#include "jeq_score/config.hpp"

namespace jeq_score::config {
namespace {

// Weight, free and full are neighbouring doubles, and describes and remedy neighbouring strings,
// so swapped arguments still compile. Keep free below full: validation refuses anything else, even
// for a disabled rule.
void define(Rules& rules, std::string id, std::string category, double weight, double free, double full,
            std::string describes, std::string remedy) {
  // Assigning through operator[] replaces the whole entry, so of two calls with the same id the
  // later wins. Each rule leaves here enabled and without params; exceptions must be set after the
  // call.
  rules[std::move(id)] = Rule{.category = std::move(category),
                              .language = "rust",
                              .describes = std::move(describes),
                              .remedy = std::move(remedy),
                              .weight = weight,
                              .free = free,
                              .full = full,
                              .params = {},
                              .enabled = true};
}

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new one. The final return covers a value outside the enumeration. Note that builtin is
// shown as "default".
std::string_view to_string(Origin origin) {
  switch (origin) {
    case Origin::builtin: return "default";
    case Origin::config: return "config";
    case Origin::env: return "env";
  }
  return "default";
}

// Builds a new map on each call, so a caller may patch or erase rules without affecting the next
// one. The order of the calls below does not matter to readers, who see the rules in id order.
Rules defaults() {
  Rules r;
  // The three numbers here are weight 30, free 1 and full 20, and the calls below follow the same
  // order. Adjacent string literals join without a separator, so each piece needs its own trailing
  // space.
  define(r, "result-string-density", "quality", 30, 1, 20,
         "functions returning Result<_, String> instead of a real error type, per 10k lines",
         "Give the crate an error type and return that. A String error cannot be matched on, so every "
         "caller either re-parses the text or swallows it.");
  define(r, "broad-lint-silencing", "quality", 25, 0.3, 2,
         "crate-wide allow(clippy::all) or allow(warnings), per 10k lines",
         "Replace the blanket allow with the specific lints meant, or fix them. A crate-wide allow also "
         "silences everything written after it, including code nobody has typed yet.");
  define(r, "duplicated-bodies", "quality", 10, 0.5, 3,
         "function bodies that are exact token copies of another, per 10k lines",
         "Move the shared body somewhere both callers can reach. The copies are listed below; they were "
         "found by exact token match, so they were copied rather than merely similar.");
  define(r, "undocumented-suppressions", "quality", 10, 1, 6,
         "crate-level lint suppressions with no reason given, per 10k lines",
         "Add reason = \"...\" to each suppression. deno documents every one of its crate-level "
         "suppressions, which is why theirs read as decisions rather than residue.");
  // The tests of the configuration layers lean on this rule: its 30, 1 and 15 appear in their
  // expected values and messages, so a change here has to be made there too.
  define(r, "exit-in-library", "containment", 30, 1, 15, "process::exit called from a library crate, per 10k lines",
         "Return an error and let the binary decide the exit code. A library that exits takes that "
         "decision away from every caller, including a test harness.");
  // Measured as a share and not per 10k lines, so free and full are fractions: 0.12 is 12 percent
  // and 0.35 is 35 percent.
  define(r, "bare-string-params", "legibility", 20, 0.12, 0.35,
         "share of parameters declared as a bare string rather than a domain type",
         "Introduce a newtype for the concept. Three interchangeable strings in one signature is an "
         "argument swap that still compiles and still runs.");
  define(r, "unproven-spawn-targets", "legibility", 30, 0.2, 0.8,
         "share of spawn and env targets the extractor could not resolve",
         "Where the target comes from a parameter, the caller is deciding it \u2014 hoisting the spawn there "
         "makes it knowable. Where it comes from the environment, that is the finding rather than a gap.");
  define(r, "env-controlled-spawn", "security", 30, 0, 2,
         "spawn targets chosen by an environment variable, per 10k lines",
         "Resolve the program from a known location, or validate it before spawning. As it stands, whoever "
         "sets the variable chooses what runs.");
  define(r, "shell-invocation", "security", 20, 0, 1,
         "spawning a shell, which turns an argument into a command, per 10k lines",
         "Pass the program and its arguments directly rather than through a shell. A shell turns an "
         "argument into a command.");
  define(r, "shell-argument-unchecked", "security", 30, 0, 1,
         "a shell handed an argument the extractor could not resolve, per 10k lines",
         "Check every program the script invokes, not only the first word, or refuse anything but a single "
         "command. Validating the head of a string and running the whole of it through a shell means `git "
         "status; rm -rf ~` passes a check for `git`.");
  define(r, "discarded-check", "security", 30, 0, 1,
         "a permission or validation call whose answer is thrown away, per 10k lines",
         "Handle the result. `let _ = enforce_read(path)` reads as enforcement at a glance and performs "
         "none \u2014 it is worse than no call at all, because a reviewer counts it.");
  define(r, "default-allow-dispatch", "security", 25, 0, 1,
         "a dispatch that checks in its arms and does nothing in its catch-all, per 10k lines",
         "Match the action exhaustively, with no catch-all, so a new action cannot be added without deciding "
         "what it is allowed to do. As written, everything nobody listed is permitted.");
  define(r, "permission-granting-argument", "security", 25, 0, 1,
         "a subprocess handed a literal argument that relaxes its own checks, per 10k lines",
         "Forward the caller's policy instead of overriding it. A child spawned with the permission checks "
         "turned off does not inherit the parent's answer, it discards it.");
  // The remedy tells the reader that the rule is off until enabled. The assignment near the end of
  // this function makes that true, so the two must change together.
  define(r, "unbounded-send-sync", "security", 30, 0, 1,
         "unsafe impl Send/Sync for a generic type with no thread-safety bound, per 10k lines",
         "Add the bound the promise depends on: `unsafe impl<T: Send> Sync for Holder<T>`. Without it the "
         "type claims every `T` is safe to share, including an `Rc`. This shape accounts for sixteen of "
         "sixty-five RustSec advisories sampled \u2014 and tokio writes it twenty-three times deliberately, "
         "which is why this rule is off until you turn it on: jeq config enable unbounded-send-sync.");
  define(r, "hand-built-json", "quality", 10, 0, 2,
         "JSON assembled by interpolation rather than serialised, per 10k lines",
         "Serialise with serde. A value interpolated into a format string decides the structure around it, "
         "which is the same mistake as building SQL by concatenation.");
  // Both texts mention max_lines, and the remedy gives it as a setting to change. The parameter
  // itself is added below, because define leaves params empty.
  define(r, "oversized-files", "modularity", 25, 3.5, 12,
         "files longer than max_lines, per 10k lines \u2014 a house standard, not a fact",
         "Split the file, or raise the standard if this is simply how the project is written: jeq config "
         "set oversized-files.max_lines N. Measured across ripgrep, tokio and deno, file length tracks habit "
         "rather than quality.");
  // A share again, so full has to stay at or below 1 to be reachable: 0.95 means that 95 percent
  // of the lines are in such files.
  define(r, "oversized-line-share", "modularity", 15, 0.7, 0.95,
         "share of all lines living in files longer than max_lines",
         "Same standard as oversized-files, measured by weight rather than count: it catches a codebase "
         "where most of the code lives in a handful of very large files.");
  define(r, "crate-type-scatter", "modularity", 10, 0.2, 1.5,
         "crates whose signatures are mostly built from three or more other crates' types",
         "A crate built mostly from other crates' types, pulled from several of them, usually wants "
         "splitting or absorbing. One strong pull is an adapter and perfectly fine.");

  // Has to follow the define calls, which set enabled to true. A misspelt id would not fail here:
  // operator[] would add a blank rule under that name.
  r["unbounded-send-sync"].enabled = false;
  // Having the parameter in the defaults also lets the environment set it without a config file,
  // since only stored names are looked up there.
  r["oversized-files"].params["max_lines"] = 1000;
  // A separate copy of the limit: raising max_lines for oversized-files leaves this one at 1000,
  // so a project changing its standard sets both.
  r["oversized-line-share"].params["max_lines"] = 1000;
  return r;
}

}  // namespace jeq_score::config
