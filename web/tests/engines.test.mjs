// Every package of the page's lock file runs on the node that Debian 12 ships.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { it } from "node:test";
import { fileURLToPath } from "node:url";
import semver from "semver";

const DEBIAN_NODE = "18.20.4";
const lock = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "package-lock.json"), "utf8"));

it(`every locked package accepts node ${DEBIAN_NODE}`, () => {
  const refused = Object.entries(lock.packages)
    .filter(([path, p]) => path !== "" && p.engines?.node && !semver.satisfies(DEBIAN_NODE, p.engines.node))
    .map(([path, p]) => `${path.replace(/^.*node_modules\//, "")}@${p.version} wants node ${p.engines.node}`);
  assert.deepEqual(refused, []);
});
