'use strict';
// Calls every exported function, on its success path and on each of its
// error paths, so that test/leak/run.js can count what valgrind finds lost.
// Usage: node driver.js [calls per function]
const fs = require('fs');
const os = require('os');
const path = require('path');
const tidymark = require('../../lib');

const callsPerFunction = Number(process.argv[2] || 10000);

const cyclic = {};
cyclic.self = cyclic;
const boom = new Error('getter');
const throwing = { get width() { throw boom; } };
const revoked = (() => { const r = Proxy.revocable({}, {}); r.revoke(); return r.proxy; })();
const toJsonThrowsPrimitive = { toJSON() { throw 'plain'; } };

// Results past 128 KB are handed to V8 as external strings, freed when V8
// collects them or tears its heap down.
const largeAscii = `---\n${'a'.repeat(140000)}\n---\n`;
const largeWide = `---\n${'— '.repeat(70000)}\n---\n`;

// Ways to call a string function, as [label, (fn) => void]. Each one either
// returns or throws; throws are expected and swallowed.
const stringPaths = [
  ['success', (fn) => fn('# Title\n\nSome *text*, a [link](u "t") and\n\n* items\n* more\n', { wrap: 'always', width: 40 })],
  ['success with front matter and NUL', (fn) => fn('---\nt: a\0b\n---\nBody')],
  ['large ASCII result (external string)', (fn) => fn(largeAscii)],
  ['large wide result (external string)', (fn) => fn(largeWide)],
  ['text not a string', (fn) => fn(42)],
  ['text an object', (fn) => fn({ a: [1, 2] })],
  ['text a function', (fn) => fn(function named() {})],
  ['text cyclic (held TypeError)', (fn) => fn(cyclic)],
  ['text whose toJSON throws a primitive', (fn) => fn(toJsonThrowsPrimitive)],
  ['width not a number', (fn) => fn('x', { width: '80' })],
  ['wrap not a string', (fn) => fn('x', { wrap: 5 })],
  ['orderedList cyclic', (fn) => fn('x', { orderedList: cyclic })],
  ['throwing getter', (fn) => fn('x', throwing)],
  ['revoked proxy options', (fn) => fn('x', revoked)],
];

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-leak-'));
const todo = path.join(root, 'todo.md');
const bad = path.join(root, 'bad.md');
fs.writeFileSync(path.join(root, 'done.md'), tidymark.formatMarkdown('Done'));
fs.writeFileSync(bad, Buffer.from([0xff, 0xfe]));

const filePaths = [
  ['success', (fn) => { fs.writeFileSync(todo, 'Todo'); fn([root, path.join(root, '*.md')], { exclude: ['x'], noDefaultExcludes: true }); }],
  ['patterns not an array', (fn) => fn('docs')],
  ['pattern not a string', (fn) => fn(['a', 1])],
  ['pattern cyclic', (fn) => fn([cyclic])],
  ['exclude not an array', (fn) => fn([], { exclude: 'x' })],
  ['exclude element not a string', (fn) => fn([], { exclude: ['a', null] })],
  ['noDefaultExcludes not a boolean', (fn) => fn([], { noDefaultExcludes: 1 })],
  ['width null', (fn) => fn([], { width: null })],
  ['throwing getter', (fn) => fn([], throwing)],
];

function drive(fn, paths) {
  const rounds = Math.ceil(callsPerFunction / paths.length);
  for (let i = 0; i < rounds; i += 1) {
    for (const [, call] of paths) {
      try { call(fn); } catch { /* error paths are expected to throw */ }
    }
  }
  return rounds * paths.length;
}

const counts = {
  checkFiles: drive(tidymark.checkFiles, filePaths),
  formatFiles: drive(tidymark.formatFiles, filePaths),
  checkMarkdown: drive(tidymark.checkMarkdown, stringPaths),
  formatMarkdown: drive(tidymark.formatMarkdown, stringPaths),
  formatMarkdownWithResult: drive(tidymark.formatMarkdownWithResult, stringPaths),
};
fs.rmSync(root, { recursive: true, force: true });
process.stdout.write(`${JSON.stringify(counts)}\n`);
