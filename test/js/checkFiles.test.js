'use strict';
// checkFiles at the module boundary; the shared argument and result tests
// are in support/file-functions.js.
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { checkFiles, formatMarkdown } = require('../../lib');
const { describeFileFunction } = require('./support/file-functions');
const { makeTree, readTree } = require('./support/files');

describeFileFunction('checkFiles', checkFiles);

test('checkFiles reports what needs formatting and writes nothing', () => {
  const root = makeTree({ 'done.md': formatMarkdown('Done'), 'todo.md': 'Todo' });
  const before = readTree(root);
  const results = checkFiles([path.join(root, 'done.md'), path.join(root, 'todo.md')]);
  assert.deepStrictEqual(results.map((r) => r.changed), [false, true]);
  assert.deepStrictEqual(readTree(root), before);
});
