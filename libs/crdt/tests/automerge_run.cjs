// Runs the scripted scenarios of the differential test on @automerge/automerge and prints the
// JSON view of every replica: node automerge_run.cjs <node_modules dir> <scenarios.json>
"use strict";
const fs = require("fs");
const path = require("path");
const A = require(path.join(process.argv[2], "@automerge/automerge"));

function sorted(v) {
  if (v === null || typeof v !== "object") return v;
  if (Array.isArray(v)) return v.map(sorted);
  const out = {};
  for (const k of Object.keys(v).sort()) out[k] = sorted(v[k]);
  return out;
}

// Steps go straight to the document handle, so each write is exactly one library call.
const kinds = { map: {}, list: [], text: "" };

function resolve(h, p) {
  let o = "_root";
  for (const k of p) o = h.getWithType(o, k)[1];
  return o;
}

function scalar(h, o, key, v, insert) {
  const type = Number.isInteger(v) ? "int" : undefined;
  if (insert) h.insert(o, key, v, type);
  else h.put(o, key, v, type);
}

function run(h, s) {
  const o = resolve(h, s.path);
  switch (s.op) {
    case "put": scalar(h, o, s.key, s.v, false); break;
    case "putobj": h.putObject(o, s.key, kinds[s.t]); break;
    case "del": h.delete(o, s.key); break;
    case "ins": scalar(h, o, s.i, s.v, true); break;
    case "insobj": h.insertObject(o, s.i, kinds[s.t]); break;
    case "set": scalar(h, o, s.i, s.v, false); break;
    case "delat": h.delete(o, s.i); break;
    case "splice": h.splice(o, s.pos, s.del, s.text); break;
    case "counter": h.put(o, s.key, s.v, "counter"); break;
    case "inc": h.increment(o, s.key, s.by); break;
    default: throw new Error("unknown step " + s.op);
  }
}

const scenarios = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));
const results = scenarios.map((sc) => {
  const docs = sc.actors.map((a) => A.getBackend(A.init({ actor: a })));
  for (const [i, s] of sc.steps.entries()) {
    try {
      step(docs, s);
    } catch (e) {
      return { error: String(e), step: i, states: docs.map((h) => sorted(JSON.parse(JSON.stringify(h.materialize("_root"))))) };
    }
  }
  return docs.map((h) => sorted(JSON.parse(JSON.stringify(h.materialize("_root")))));
});
process.stdout.write(JSON.stringify(results));

function step(docs, s) {
  if (s.op === "commit") docs[s.r].commit(null, 0);
  else if (s.op === "merge") {
    docs[s.to].commit(null, 0);
    docs[s.from].commit(null, 0);
    docs[s.to].merge(docs[s.from]);
  } else run(docs[s.r], s);
}
