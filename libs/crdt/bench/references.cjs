// The chat workload on one npm reference CRDT; prints "<row> <value>" lines (ms, or bytes).
//   node references.cjs <node_modules dir> <workload.json> automerge|loro|yjs
"use strict";
const fs = require("fs");
const path = require("path");
const { performance } = require("perf_hooks");

const [nm, file, lib] = process.argv.slice(2);
const W = JSON.parse(fs.readFileSync(file, "utf8"));
const need = (name) => require(path.join(nm, name));

function time(f) {
  const t = performance.now();
  const r = f();
  return [performance.now() - t, r];
}

const impls = {
  automerge() {
    const A = need("@automerge/automerge");
    return {
      build(msgs) {
        let d = A.init({ actor: "01".repeat(16) });
        d = A.change(d, (x) => { x.messages = []; });
        for (const m of msgs)
          d = A.change(d, (x) => {
            x.messages.push({ id: m.id, author: m.author, ts: m.ts, parent: m.parent, edited: m.edited,
              text: new A.Text(m.text), reactions: [], mentions: [], history: [] });
          });
        return d;
      },
      save: (d) => A.save(d),
      load: (b) => A.load(b),
      read(d) {
        const out = [];
        for (const m of d.messages)
          out.push({ id: m.id, author: m.author, ts: m.ts, parent: m.parent, edited: m.edited,
            text: m.text.toString(), reactions: m.reactions.length, mentions: m.mentions.length,
            history: m.history.length });
        return out;
      },
      splices(base, ops) {
        let d = A.change(A.init({ actor: "02".repeat(16) }), (x) => { x.t = new A.Text(base); });
        for (const p of ops) d = A.change(d, (x) => { x.t.insertAt(p, "x"); });
        return d.t.length;
      },
      mergeSetup(keys, writes) {
        const base = A.change(A.init({ actor: "03".repeat(16) }), (x) => { x.m = {}; });
        let a = A.clone(base, { actor: "04".repeat(16) });
        let b = A.clone(base, { actor: "05".repeat(16) });
        for (let i = 0; i < writes; ++i) {
          a = A.change(a, (x) => { x.m["k" + (i % keys)] = i; });
          b = A.change(b, (x) => { x.m["k" + ((i * 7) % keys)] = -i; });
        }
        return [a, b];
      },
      merge: ([a, b]) => Object.keys(A.merge(a, b).m).length,
    };
  },
  loro() {
    const { LoroDoc, LoroMap, LoroList, LoroText } = need("loro-crdt");
    return {
      build(msgs) {
        const d = new LoroDoc();
        d.setPeerId(1);
        const list = d.getList("messages");
        for (const m of msgs) {
          const map = list.insertContainer(list.length, new LoroMap());
          map.set("id", m.id);
          map.set("author", m.author);
          map.set("ts", m.ts);
          map.set("parent", m.parent);
          map.set("edited", m.edited);
          map.setContainer("text", new LoroText()).insert(0, m.text);
          map.setContainer("reactions", new LoroList());
          map.setContainer("mentions", new LoroList());
          map.setContainer("history", new LoroList());
          d.commit();
        }
        return d;
      },
      save: (d) => d.export({ mode: "snapshot" }),
      load: (b) => { const d = LoroDoc.fromSnapshot(b); d.getList("messages").length; return d; },
      read(d) {
        const list = d.getList("messages");
        const out = [];
        for (let i = 0, n = list.length; i < n; ++i) {
          const m = list.get(i);
          out.push({ id: m.get("id"), author: m.get("author"), ts: m.get("ts"), parent: m.get("parent"),
            edited: m.get("edited"), text: m.get("text").toString(), reactions: m.get("reactions").length,
            mentions: m.get("mentions").length, history: m.get("history").length });
        }
        return out;
      },
      splices(base, ops) {
        const d = new LoroDoc();
        d.setPeerId(2);
        const t = d.getText("t");
        t.insert(0, base);
        d.commit();
        for (const p of ops) { t.insert(p, "x"); d.commit(); }
        return t.length;
      },
      mergeSetup(keys, writes) {
        const a = new LoroDoc(), b = new LoroDoc();
        a.setPeerId(4);
        b.setPeerId(5);
        const ma = a.getMap("m"), mb = b.getMap("m");
        for (let i = 0; i < writes; ++i) {
          ma.set("k" + (i % keys), i);
          a.commit();
          mb.set("k" + ((i * 7) % keys), -i);
          b.commit();
        }
        return [a, b];
      },
      merge([a, b]) {
        a.import(b.export({ mode: "update", from: a.oplogVersion() }));
        return a.getMap("m").size;
      },
    };
  },
  yjs() {
    const Y = need("yjs");
    return {
      build(msgs) {
        const d = new Y.Doc();
        d.clientID = 1;
        const list = d.getArray("messages");
        for (const m of msgs)
          d.transact(() => {
            const map = new Y.Map();
            list.push([map]);
            map.set("id", m.id);
            map.set("author", m.author);
            map.set("ts", m.ts);
            map.set("parent", m.parent);
            map.set("edited", m.edited);
            map.set("text", new Y.Text(m.text));
            map.set("reactions", new Y.Array());
            map.set("mentions", new Y.Array());
            map.set("history", new Y.Array());
          });
        return d;
      },
      save: (d) => Y.encodeStateAsUpdate(d),
      load: (b) => { const d = new Y.Doc(); Y.applyUpdate(d, b); d.getArray("messages").length; return d; },
      read(d) {
        const out = [];
        for (const m of d.getArray("messages"))
          out.push({ id: m.get("id"), author: m.get("author"), ts: m.get("ts"), parent: m.get("parent"),
            edited: m.get("edited"), text: m.get("text").toString(), reactions: m.get("reactions").length,
            mentions: m.get("mentions").length, history: m.get("history").length });
        return out;
      },
      splices(base, ops) {
        const d = new Y.Doc();
        d.clientID = 2;
        const t = d.getText("t");
        t.insert(0, base);
        for (const p of ops) d.transact(() => t.insert(p, "x"));
        return t.length;
      },
      mergeSetup(keys, writes) {
        const a = new Y.Doc(), b = new Y.Doc();
        a.clientID = 4;
        b.clientID = 5;
        const ma = a.getMap("m"), mb = b.getMap("m");
        for (let i = 0; i < writes; ++i) {
          a.transact(() => ma.set("k" + (i % keys), i));
          b.transact(() => mb.set("k" + ((i * 7) % keys), -i));
        }
        return [a, b];
      },
      merge([a, b]) {
        Y.applyUpdate(a, Y.encodeStateAsUpdate(b, Y.encodeStateVector(a)));
        return a.getMap("m").size;
      },
    };
  },
};

// The best of a few runs per row: the machine may be busy with other work.
const impl = impls[lib]();
const best = {};
for (let round = 0; round < 3; ++round) {
  const [build, doc] = time(() => impl.build(W.messages));
  const [save, bytes] = time(() => impl.save(doc));
  const [load, loaded] = time(() => impl.load(bytes));
  const [read, records] = time(() => impl.read(loaded));
  if (records.length !== W.messages.length || records[records.length - 1].text !== W.messages[W.messages.length - 1].text)
    throw new Error("read back the wrong content");
  const [splice] = time(() => impl.splices(W.splice_base, W.splice_positions));
  const pair = impl.mergeSetup(W.merge_keys, W.merge_writes);
  const [merge, size] = time(() => impl.merge(pair));
  if (size !== W.merge_keys) throw new Error("merge lost keys");
  const row = { build, save, save_bytes: bytes.length, load, splice, read, merge };
  for (const [k, v] of Object.entries(row)) best[k] = k in best ? Math.min(best[k], v) : v;
}
for (const [k, v] of Object.entries(best)) process.stdout.write(`${k} ${v}\n`);
