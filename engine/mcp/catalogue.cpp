/*
 * Builds the catalogue of tools that an MCP client is shown, as JSON. list puts the entries
 * together through tool, which gives them one common shape, and prop, which describes a text
 * argument. The descriptions are what a calling model goes by when it picks a tool and fills in
 * its arguments, so their wording is part of the interface. Tools are only described here, not
 * run.
 */
#include "jeq_mcp/tools.hpp"

namespace jeq_mcp::tools {
namespace {

Json prop(const char* description) { return Json{{"type", "string"}, {"description", description}}; }

Json tool(const char* name, const char* description, Json properties, Json required, bool reads) {
  Json schema{{"type", "object"}, {"properties", std::move(properties)}};
  // Left out when empty, so a tool without compulsory arguments has no "required" key at all.
  if (!required.empty()) schema["required"] = std::move(required);
  // Hints tell the client what to expect and enforce nothing. A tool that writes is marked as not
  // destructive, and as having no further effect when called again with the same arguments.
  Json hints = reads ? Json{{"readOnlyHint", true}}
                     : Json{{"destructiveHint", false}, {"idempotentHint", true}, {"readOnlyHint", false}};
  return Json{{"annotations", std::move(hints)},
              {"description", description},
              {"inputSchema", std::move(schema)},
              {"name", name}};
}

}  // namespace

Json list() {
  // tool takes it by value and moves from its own copy, so it can be passed again and again.
  const Json none = Json::array();
  Json tools = Json::array();
  tools.push_back(tool("score", "Category scores for the tree on disk, plus how long the scan took.",
                       Json{{"path", path_prop()}}, none, true));
  tools.push_back(tool("findings",
                       "The findings. Optional rule and file filters. Each finding includes its rule and category.",
                       Json{{"path", path_prop()},
                            {"rule", prop("Only findings from this rule.")},
                            {"file", prop("Only findings in this file.")}},
                       none, true));
  tools.push_back(tool("rules",
                       "Every rule in force: what it measures, what to do about it, its weight, and whether it is "
                       "deducting anything.",
                       Json{{"path", path_prop()}}, none, true));
  // The one entry that is not read-only. "value" is built without prop and has no type, because it
  // may be a number or a boolean. "path" is not among the required arguments.
  tools.push_back(tool(
      "propose_rule",
      "Raise the standard: change a rule, but only in the direction that makes it stricter. A change that would "
      "lower it is refused and the reason is returned \u2014 only a person may loosen a rule. Say why; the reason is "
      "kept beside the rule in jeq.json.",
      Json{{"path", path_prop()},
           {"rule", prop("The rule to change, for example oversized-files.")},
           {"field", prop("weight, free, full, enabled, or one of the rule's own parameters. Call explain to see them.")},
           {"value", Json{{"description", "The new value. A number, or true/false for enabled."}}},
           {"because", prop("Why this rule should be stricter. Kept in jeq.json beside the rule, for whoever reads it "
                            "next.")}},
      Json::array({"rule", "field", "value", "because"}), false));
  tools.push_back(tool("explain", "One rule, named, in full, plus its findings in this repository.",
                       Json{{"path", path_prop()}, {"rule", prop("The rule to explain, for example exit-in-library.")}},
                       Json::array({"rule"}), true));
  // The list is wrapped in an object under "tools", the form of an MCP tools/list result.
  return Json{{"tools", std::move(tools)}};
}

}  // namespace jeq_mcp::tools
