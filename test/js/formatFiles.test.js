'use strict';
// formatFiles at the module boundary; the shared argument and result tests
// are in support/file-functions.js.
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { formatFiles, formatMarkdown } = require('../../lib');
const { describeFileFunction } = require('./support/file-functions');
const { makeTree, readTree } = require('./support/files');

describeFileFunction('formatFiles', formatFiles);

test('formatFiles rewrites what needs formatting, then reports nothing changed', () => {
  const root = makeTree({ 'done.md': formatMarkdown('Done'), 'todo.md': 'Todo' });
  const patterns = [path.join(root, 'done.md'), path.join(root, 'todo.md')];
  assert.deepStrictEqual(formatFiles(patterns).map((r) => r.changed), [false, true]);
  assert.deepStrictEqual(readTree(root), { 'done.md': formatMarkdown('Done'), 'todo.md': formatMarkdown('Todo') });
  assert.deepStrictEqual(formatFiles(patterns).map((r) => r.changed), [false, false]);
});
