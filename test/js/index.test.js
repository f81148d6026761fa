'use strict';
// The JS entry: it loads the addon, re-exports exactly the five functions
// in order, and says clearly when the binary is missing.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');
const path = require('path');
const tidymark = require('../../lib');

const names = ['checkFiles', 'formatFiles', 'checkMarkdown', 'formatMarkdown', 'formatMarkdownWithResult'];

test('exports exactly the five functions, in order', () => {
  assert.deepStrictEqual(Object.keys(tidymark), names);
  assert.deepStrictEqual(Reflect.ownKeys(tidymark), names);
  for (const name of names) {
    assert.strictEqual(typeof tidymark[name], 'function', name);
    assert.strictEqual(tidymark[name].name, name, `${name} has its JS name`);
  }
});

test('the addon itself registers the same functions in the same order', () => {
  const binary = process.env.TIDYMARK_BINARY
    ? path.resolve(process.env.TIDYMARK_BINARY)
    : path.join(__dirname, '..', '..', 'build', 'tidymark.node');
  const addon = require(binary);
  assert.deepStrictEqual(Object.keys(addon), names);
  for (const name of names) assert.strictEqual(tidymark[name], addon[name], name);
});

test('a missing binary gives a clear error naming the path', () => {
  const missing = path.join(__dirname, 'no-such-dir', 'tidymark.node');
  const r = spawnSync(process.execPath, ['-e', "require('./lib')"], {
    cwd: path.join(__dirname, '..', '..'),
    env: { ...process.env, TIDYMARK_BINARY: missing },
    encoding: 'utf8',
  });
  assert.notStrictEqual(r.status, 0);
  assert.ok(r.stderr.includes(`tidymark: native module not found at ${missing}; run npm install`), r.stderr);
});
