// The event area's page script: handlers stay in the page, the host knows them by number and
// delivers to them through dispatch().
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { makePage } = require("./fake_dom.js");

const SCRIPT = fs.readFileSync(path.join(__dirname, "../../src/shell/builtin/event.js"), "utf8");

function page(replies = { "event.listen": 41 }) {
  const p = makePage({ replies });
  p.run(SCRIPT);
  p.run("window.seen = [];");
  return p;
}

test("listen registers a numbered handler; dispatch reaches it; unlisten ends it", async () => {
  const p = page();
  await p.run(`window.__VELNOR_EVENTS__.listen('tasks:changed', (m) => window.seen.push(m))
                 .then((off) => { window.off = off; })`);
  assert.equal(p.calls.length, 1);
  assert.equal(p.calls[0].cmd, "event.listen");
  assert.equal(p.calls[0].args.event, "tasks:changed");
  const handler = p.calls[0].args.handler;
  assert.ok(Number.isSafeInteger(handler) && handler > 0, `handler ${handler} is a safe integer`);
  p.run(`window.__VELNOR_EVENTS__.dispatch([
           { event: 'tasks:changed', id: 41, handler: ${handler}, payload: { n: 2 } },
           { event: 'tasks:changed', id: 9, handler: 99, payload: 'nobody' }])`);
  assert.deepEqual(JSON.parse(p.run("JSON.stringify(window.seen)")),
                   [{ event: "tasks:changed", id: 41, payload: { n: 2 } }]);
  await p.run("window.off()");
  assert.deepEqual(p.calls[1], { cmd: "event.unlisten", args: { event: "tasks:changed", id: 41 } });
  p.run(`window.__VELNOR_EVENTS__.dispatch([{ event: 'tasks:changed', id: 41, handler: ${handler} }])`);
  assert.equal(p.run("window.seen.length"), 1);
  await p.run("window.off()");  // a second call does not ask the host again
  assert.equal(p.calls.length, 2);
});

test("a refused listen rejects and keeps no handler", async () => {
  const p = page({ "event.listen": new Error("refused") });
  await assert.rejects(p.run("window.__VELNOR_EVENTS__.listen('x', () => window.seen.push(1))"),
                       /refused/);
  const handler = p.calls[0].args.handler;
  p.run(`window.__VELNOR_EVENTS__.dispatch([{ event: 'x', id: 1, handler: ${handler} }])`);
  assert.equal(p.run("window.seen.length"), 0);
  await assert.rejects(p.run("window.__VELNOR_EVENTS__.listen('x', 'not a function')"), TypeError);
});

test("a throwing handler does not keep the next one from its event; bad deliveries are ignored", async () => {
  const p = page();
  await p.run(`Promise.all([
    window.__VELNOR_EVENTS__.listen('e', () => { throw new Error('boom'); }),
    window.__VELNOR_EVENTS__.listen('e', (m) => window.seen.push(m.payload))])`);
  const [first, second] = p.calls.map((c) => c.args.handler);
  assert.notEqual(first, second);
  p.run(`window.__VELNOR_EVENTS__.dispatch([{ event: 'e', id: 1, handler: ${first}, payload: 'a' },
                                            { event: 'e', id: 2, handler: ${second}, payload: 'b' }])`);
  p.run("window.__VELNOR_EVENTS__.dispatch(null); window.__VELNOR_EVENTS__.dispatch('x')");
  assert.deepEqual([...p.run("window.seen")], ["b"]);
});

test("two documents (a page and its frame) never share handler numbers", async () => {
  const a = page();
  const b = page();
  await a.run("window.__VELNOR_EVENTS__.listen('e', () => {})");
  await b.run("window.__VELNOR_EVENTS__.listen('e', () => window.seen.push('frame'))");
  const fromA = a.calls[0].args.handler;
  assert.notEqual(fromA, b.calls[0].args.handler);
  b.run(`window.__VELNOR_EVENTS__.dispatch([{ event: 'e', id: 1, handler: ${fromA} }])`);
  assert.equal(b.run("window.seen.length"), 0);
});

test("once fires a single time; emit and emitTo use their commands", async () => {
  const p = page();
  await p.run("window.__VELNOR_EVENTS__.once('ready', (m) => window.seen.push(m.payload))");
  const once = p.calls[0].args.handler;
  p.run(`window.__VELNOR_EVENTS__.dispatch([{ event: 'ready', id: 41, handler: ${once}, payload: 1 }]);
         window.__VELNOR_EVENTS__.dispatch([{ event: 'ready', id: 41, handler: ${once}, payload: 2 }])`);
  assert.deepEqual([...p.run("window.seen")], [1]);
  await p.run(`Promise.all([
    window.__VELNOR_EVENTS__.emit('saved', { id: 3 }),
    window.__VELNOR_EVENTS__.emitTo('main', 'saved', null)])`);
  const last = p.calls.slice(-3);
  assert.deepEqual(last, [
    { cmd: "event.unlisten", args: { event: "ready", id: 41 } },
    { cmd: "event.emit", args: { event: "saved", payload: { id: 3 } } },
    { cmd: "event.emit_to", args: { target: "main", event: "saved", payload: null } },
  ]);
  // The API object cannot be replaced by the page.
  p.run("window.__VELNOR_EVENTS__ = null");
  assert.equal(typeof p.run("window.__VELNOR_EVENTS__.listen"), "function");
});
