// Connects the MCP TypeScript SDK's Streamable HTTP client to URL, lists the
// tools and calls score and findings on ROOT; prints what it saw as one
// JSON line. Usage: node client.mjs URL ROOT
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, root] = process.argv.slice(2);
const client = new Client({ name: "jeq-test", version: "1.0.0" });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

const text = (result) => {
  if (result.isError) throw new Error(result.content[0].text);
  return JSON.parse(result.content[0].text);
};
const tools = await client.listTools();
const score = text(await client.callTool({ name: "score", arguments: { path: root } }));
const findings = text(await client.callTool({ name: "findings", arguments: { path: root, file: "lib.rs" } }));
const missing = await client.callTool({ name: "explain", arguments: { path: root, rule: "no-such" } });
await client.close();

console.log(
  JSON.stringify({
    server: client.getServerVersion(),
    tools: tools.tools.map((t) => t.name),
    required: tools.tools.map((t) => t.inputSchema.required ?? []),
    categories: Object.keys(score.scores).sort(),
    jeq: score.scan.jeq,
    findings: findings.findings.map((f) => `${f.rule} ${f.file}`),
    missing: [missing.isError, missing.content[0].text],
  }),
);
