'use strict';
// checkMarkdown at the module boundary: a JavaScript boolean that agrees
// with formatMarkdown, and the same argument reading as the other string
// functions.
const test = require('node:test');
const assert = require('node:assert');
const { checkMarkdown, formatMarkdown } = require('../../lib');
const cases = require('./support/cases');

const samples = [
  '',
  'Hello',
  'Hello\n',
  '# Title\n\nSome *text* and `code`.\n',
  'Title\n=====\n\n* a\n* b\n',
  '---\ntitle: x\n---\n\nBody\n',
  '---\nt: a\0b\n---\n',
  '---\nt: a\0b\n---\n\n',
  '---\r\ntitle: x\r\n---\r\n\nBody\n',
  '    indented code\n',
];
const optionSets = [undefined, { wrap: 'always', width: 20 }, { wrap: 'never' }, { orderedList: 'one' }];

test('returns the boolean primitive true for "Hello\\n" and false for "Hello"', () => {
  assert.strictEqual(checkMarkdown('Hello\n'), true);
  assert.strictEqual(checkMarkdown('Hello'), false);
});

test('agrees with formatMarkdown under every option set', () => {
  for (const options of optionSets) {
    for (const text of samples) {
      const result = checkMarkdown(text, options);
      assert.strictEqual(typeof result, 'boolean');
      assert.strictEqual(result, formatMarkdown(text, options) === text, JSON.stringify({ text, options }));
    }
  }
});

test('text after an embedded NUL counts in the comparison', () => {
  // Read up to the NUL only, the text would be an unclosed "---" block,
  // which is not in canonical form.
  assert.strictEqual(checkMarkdown('---\nt: a\0b\n---\n'), true);
});

test('a first argument that is not a string throws StringExpected', () => {
  for (const [label, value, message] of cases.nonStringArguments) {
    cases.assertCodedError(() => checkMarkdown(value), { code: 'StringExpected', message }, label);
  }
});

test('FormatOptions are read by type only', () => {
  cases.checkOptionCases(cases.optionCases('FormatOptions'), (options) => checkMarkdown('Hello\n', options));
});

test('hostile options throw their own exception or are read safely', async (t) => {
  for (const [label, check] of cases.hostileOptionCases('FormatOptions', formatMarkdown)) {
    await t.test(label, () => check((options) => checkMarkdown('Hello\n', options)));
  }
});
