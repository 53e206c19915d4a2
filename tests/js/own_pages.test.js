// The program's own pages (service unreachable, page stopped): self-contained, with one button
// whose handler loads the address the page stands for, filled in by the program, and every word
// marked for the catalogues.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const PAGES = {
  "unreachable.html": { button: "retry", label: "Try again" },
  "page_stopped.html": { button: "reload", label: "Reload" },
};
const read = (name) => fs.readFileSync(path.join(__dirname, "../../src/shell/pages", name), "utf8");

for (const [name, { button, label }] of Object.entries(PAGES)) {
  test(`${name}: nothing is fetched from anywhere`, () => {
    const html = read(name);
    assert.doesNotMatch(html, /(?<![\w.-])(src|href|action|srcset)\s*=/i, "no element loads or links a resource");
    assert.doesNotMatch(html, /url\(|@import|https?:\/\//i, "no style or text refers to a remote address");
    assert.match(html, /Content-Security-Policy" content="default-src 'none'/, "a policy that forbids loading");
  });

  test(`${name}: its one button loads the address the page stands for`, () => {
    const html = read(name);
    const buttons = [...html.matchAll(/<button\b([^>]*)>([^<]*)<\/button>/g)];
    assert.equal(buttons.length, 1);
    const [, attrs, text] = buttons[0];
    assert.equal(text, `{{tr:${label}}}`, "the label in the user's language");
    assert.match(attrs, new RegExp(`id="${button}"`));
    assert.match(attrs, /\bautofocus\b/, "Enter presses it");
    assert.match(attrs, /data-href="\{\{address\}\}"/, "the address is filled in as an attribute value");
    const handler = attrs.match(/onclick="([^"]*)"/)[1];
    // The handler run against a stand-in button and location.
    const location = { href: "about:blank" };
    new Function("location", handler).call({ dataset: { href: "https://velnor.app/app?x=1" } }, location);
    assert.equal(location.href, "https://velnor.app/app?x=1");
  });

  test(`${name}: speaks the user's language`, () => {
    const html = read(name);
    assert.match(html, /<html lang="\{\{lang\}\}">/, "says which language it speaks");
    assert.match(html, /<title>\{\{tr:[^}]+\}\}<\/title>/, "its title translated");
    // Every word outside the markup is a translation mark, a value or the style.
    const body = html.replace(/<style>[\s\S]*?<\/style>/, "").replace(/<[^>]*>/g, "");
    const words = body.replace(/\{\{[^}]*\}\}/g, "").trim();
    assert.equal(words, "", "no English left unmarked");
  });

  test(`${name}: the reason is text, placed once`, () => {
    const html = read(name);
    assert.equal(html.match(/\{\{why\}\}/g).length, 1);
    assert.match(html, />\{\{why\}\}</, "inside an element, as text");
  });
}
