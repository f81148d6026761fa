'use strict';
// formatMarkdownWithResult at the module boundary: the shape of the
// FormatResult object and its agreement with the other two string functions.
const test = require('node:test');
const assert = require('node:assert');
const { formatMarkdownWithResult, formatMarkdown, checkMarkdown } = require('../../lib');
const cases = require('./support/cases');

const samples = ['', 'Hello', 'Hello\n', '# T\n\n1) a\n2) b\n', '---\nt: a\0b\n---\n', '> q\n> r\n'];

test('returns a plain object with exactly content then changed', () => {
  const result = formatMarkdownWithResult('Hello');
  assert.strictEqual(Object.getPrototypeOf(result), Object.prototype);
  assert.deepStrictEqual(Reflect.ownKeys(result), ['content', 'changed']);
  assert.strictEqual(typeof result.content, 'string');
  assert.strictEqual(typeof result.changed, 'boolean');
  for (const key of ['content', 'changed']) {
    const d = Object.getOwnPropertyDescriptor(result, key);
    assert.ok(d.writable && d.enumerable && d.configurable, `${key} is an ordinary data property`);
  }
});

test('agrees with formatMarkdown and checkMarkdown', () => {
  for (const options of [undefined, { wrap: 'always', width: 10 }, { orderedList: 'one' }]) {
    for (const text of samples) {
      const { content, changed } = formatMarkdownWithResult(text, options);
      const label = JSON.stringify({ text, options });
      assert.strictEqual(content, formatMarkdown(text, options), label);
      assert.strictEqual(changed, content !== text, label);
      assert.strictEqual(changed, !checkMarkdown(text, options), label);
    }
  }
});

test('"Hello" comes back formatted and changed', () => {
  assert.deepStrictEqual(formatMarkdownWithResult('Hello'), { content: 'Hello\n', changed: true });
  assert.deepStrictEqual(formatMarkdownWithResult('Hello\n'), { content: 'Hello\n', changed: false });
});

test('content keeps embedded NUL characters', () => {
  const text = '---\nt: a\0b\n---\n';
  assert.deepStrictEqual(formatMarkdownWithResult(text), { content: text, changed: false });
  assert.deepStrictEqual(formatMarkdownWithResult(`${text}\0`), { content: `${text}\n\0\n`, changed: true });
});

test('a first argument that is not a string throws StringExpected', () => {
  for (const [label, value, message] of cases.nonStringArguments) {
    cases.assertCodedError(() => formatMarkdownWithResult(value), { code: 'StringExpected', message }, label);
  }
});

test('FormatOptions are read by type only', () => {
  cases.checkOptionCases(cases.optionCases('FormatOptions'), (options) => formatMarkdownWithResult('Hello', options));
});

test('hostile options throw their own exception or are read safely', async (t) => {
  for (const [label, check] of cases.hostileOptionCases('FormatOptions', formatMarkdown)) {
    await t.test(label, () => check((options) => formatMarkdownWithResult('Hello', options)));
  }
});

// A lone surrogate is read as U+FFFD, so the text that comes back is not the
// one given even where the formatter changed nothing; a U+FFFD written as
// such is the text itself. Past 64 Mi units the host reads the text, which
// takes another road to the same answer.
test('a lone surrogate counts as a change; U+FFFD itself does not', () => {
  const long = 'x'.repeat(2 ** 26);
  const table = [
    // [label, text, changed]
    ['a lone high surrogate', 'a \uD800 b\n', true],
    ['a lone low surrogate', '\uDC00\n', true],
    ['a pair reversed', 'a \uDC00\uD800\n', true],
    ['a high surrogate at the end', 'a\n\uD83D', true],
    ['a lone surrogate in front matter', '---\nt: \uD800\n---\n', true],
    ['a pair', 'a \uD83D\uDE00 b\n', false],
    ['U+FFFD', 'a \uFFFD b\n', false],
    ['a long text with a lone surrogate', `${long} \uD800\n`, true],
    ['a long text with U+FFFD', `${long} \uFFFD\n`, false],
    ['a long text with U+FFFD and a lone surrogate', `${long} \uFFFD \uDFFF\n`, true],
  ];
  for (const [label, text, changed] of table) {
    const result = formatMarkdownWithResult(text);
    assert.strictEqual(result.changed, changed, label);
    assert.strictEqual(result.content, formatMarkdown(text), label);
    assert.strictEqual(checkMarkdown(text), !changed, label);
    assert.strictEqual(formatMarkdown(text) === text, !changed, label);
  }
});
