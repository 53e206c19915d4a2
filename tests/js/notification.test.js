// The notification service's page script: the page's Notification interface, backed by the host.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { makePage } = require("./fake_dom.js");

const SCRIPT = fs.readFileSync(path.join(__dirname, "../../src/services/notification.js"), "utf8");
const settle = () => new Promise((resolve) => setImmediate(resolve));

function page(replies) {
  const p = makePage({ replies });
  p.run(SCRIPT);
  return p;
}

test("new Notification(title, {body}) asks the host to show it, then fires show", async () => {
  const p = page();
  p.run(`
    window.events = [];
    const n = new window.Notification('Task due', { body: 'Ship it' });
    n.onshow = () => window.events.push('onshow');
    n.addEventListener('show', () => window.events.push('show'));
    window.n = n;
  `);
  assert.deepEqual(p.calls, [{ cmd: "notification.notify", args: { title: "Task due", body: "Ship it", id: 1 } }]);
  await settle();
  assert.deepEqual([...p.window.events], ["onshow", "show"]);
  assert.equal(p.run("window.n.title"), "Task due");
  assert.equal(p.run("window.n.body"), "Ship it");
});

test("the icon is passed on resolved against the page; the title is made a string", () => {
  const p = page();
  p.run(`new window.Notification(42, { icon: '/icon.png' }); new window.Notification('x', null)`);
  assert.deepEqual(p.calls, [
    { cmd: "notification.notify", args: { title: "42", body: "", id: 1, icon: "https://velnor.app/icon.png" } },
    { cmd: "notification.notify", args: { title: "x", body: "", id: 2 } },
  ]);
});

test("a click on the desktop notification reaches that notification's onclick and listeners", () => {
  const p = page();
  p.run(`
    window.clicks = [];
    const first = new window.Notification('first');
    const second = new window.Notification('second');
    second.onclick = (e) => window.clicks.push('onclick ' + e.type + ' ' + e.target.title);
    second.addEventListener('click', () => window.clicks.push('listener'));
    first.onclick = () => window.clicks.push('first');
  `);
  p.run("window.__velnorNotificationClicked(2); window.__velnorNotificationClicked(99)");
  assert.deepEqual([...p.window.clicks], ["onclick click second", "listener"]);
  // The host's way in cannot be replaced by the page.
  p.run("window.__velnorNotificationClicked = () => window.clicks.push('replaced')");
  p.run("window.__velnorNotificationClicked(1)");
  assert.deepEqual([...p.window.clicks], ["onclick click second", "listener", "first"]);
});

test("only the latest notifications stay clickable", () => {
  const p = page();
  p.run(`
    window.clicks = [];
    for (let i = 1; i <= 300; ++i) new window.Notification('n' + i).onclick = () => window.clicks.push(i);
    window.__velnorNotificationClicked(1);
    window.__velnorNotificationClicked(300);
  `);
  assert.deepEqual([...p.window.clicks], [300]);
});

test("a refused notification fires error", async () => {
  const p = page({ "notification.notify": new Error("command notification.notify not allowed") });
  p.run(`window.events = []; const n = new window.Notification('t'); n.onerror = () => window.events.push('error');`);
  await settle();
  assert.deepEqual([...p.window.events], ["error"]);
});

test("constructing without a title throws TypeError", () => {
  const p = page();
  assert.throws(() => p.run("new window.Notification()"), (error) => error.name === "TypeError");
  assert.deepEqual(p.calls, []);
});

test("permission: granted, and requestPermission answers with the host's word, promise and callback", async () => {
  const p = page({ "notification.request_permission": "granted" });
  assert.equal(p.run("window.Notification.permission"), "granted");
  const state = await p.run(`
    window.seen = [];
    window.Notification.requestPermission((s) => window.seen.push(s));
  `);
  assert.equal(state, "granted");
  assert.deepEqual([...p.window.seen], ["granted"]);
  assert.deepEqual(p.calls, [{ cmd: "notification.request_permission", args: {} }]);
});

test("permission: a host that refuses leaves the page with denied", async () => {
  const p = page({ "notification.request_permission": new Error("command notification.request_permission not allowed") });
  assert.equal(await p.run("window.Notification.requestPermission()"), "denied");
  assert.equal(p.run("window.Notification.permission"), "denied");
});
